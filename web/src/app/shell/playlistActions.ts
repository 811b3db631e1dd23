// Playlist actions offered both by the sidebar's playlist menu and by the music view.
import type { Playlist, Song } from "../../data/records";
import { openConfirm, openPrompt } from "../dialogs/dialogStore";
import { exportPlaylistPackage } from "../playlistExport/playlistExport";
import { useAppStore } from "../store/appStore";

export interface PackingProgress {
  done: number;
  total: number;
}

export async function renamePlaylistByPrompt(id: string, name: string): Promise<void> {
  const answer = await openPrompt({ title: "重命名歌单", label: "歌单名称", initial: name });
  const trimmed = answer?.trim();
  if (trimmed) await useAppStore.getState().renamePlaylist(id, trimmed);
}

export async function deletePlaylistAfterConfirm(id: string, name: string): Promise<void> {
  const sure = await openConfirm({
    title: "删除歌单",
    message: `删除歌单「${name}」？删除后将无法恢复。`,
    confirmText: "删除",
    danger: true,
  });
  if (sure) await useAppStore.getState().deletePlaylist(id);
}

/** Builds the playlist package, reporting progress and null once it ends in any way. */
export async function packPlaylist(
  playlist: Playlist,
  songs: Song[],
  onPacking: (progress: PackingProgress | null) => void,
): Promise<void> {
  onPacking({ done: 0, total: songs.length });
  try {
    await exportPlaylistPackage(playlist, songs, (done, total) => onPacking({ done, total }));
  } finally {
    onPacking(null);
  }
}
