// What the song context menu's entries do beyond opening a dialog of the view.
import { localdb } from "../../data/localdb";
import type { Song } from "../../data/records";
import { openPrompt } from "../dialogs/dialogStore";
import { useAppStore } from "../store/appStore";

const store = () => useAppStore.getState();

export async function renameSong(song: Song): Promise<void> {
  const answer = await openPrompt({ title: "重命名", label: "新名称", initial: song.title });
  const title = answer?.trim();
  if (!title || title === song.title) return;
  if (await store().updateSong(song.id, { title })) store().notify("已重命名", "ok");
}

function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

export async function restoreFileName(song: Song): Promise<void> {
  const blob = await localdb.localBlobs.get(song.id);
  if (!blob) {
    store().notify("仅本地导入音乐可还原名称", "warn");
    return;
  }
  const title = withoutExtension(blob.name);
  if (!title || title === song.title) return;
  if (await store().updateSong(song.id, { title })) store().notify("已还原名称", "ok");
}

export async function openInEditor(song: Song): Promise<void> {
  if (!(await localdb.localBlobs.get(song.id))) {
    store().notify("仅本地音乐可进入剪辑", "warn");
    return;
  }
  useAppStore.setState({ pendingEditorSongId: song.id });
  store().setView("editor");
}

export async function openInVocalRemoval(song: Song): Promise<void> {
  const blob = await localdb.localBlobs.get(song.id);
  if (!blob) {
    store().notify("仅本地音乐可消除人声", "warn");
    return;
  }
  useAppStore.setState({ pendingVocalFile: new File([blob.blob], blob.name, { type: blob.mime }) });
  store().setView("vocal");
}
