// The menu of a playlist row: rename and delete, refused for a locked playlist.
import { useAppStore } from "../store/appStore";
import { openConfirm, openPrompt } from "../dialogs/dialogStore";
import type { PlaylistMenuAt } from "./Sidebar";

async function rename(id: string, name: string): Promise<void> {
  const answer = await openPrompt({ title: "重命名歌单", label: "歌单名称", initial: name });
  const trimmed = answer?.trim();
  if (trimmed) await useAppStore.getState().renamePlaylist(id, trimmed);
}

async function remove(id: string, name: string): Promise<void> {
  const sure = await openConfirm({
    title: "删除歌单",
    message: `删除歌单「${name}」？删除后将无法恢复。`,
    confirmText: "删除",
    danger: true,
  });
  if (sure) await useAppStore.getState().deletePlaylist(id);
}

export type PlaylistDialog = "batchMeta" | "playlistFade";

export function PlaylistMenu(props: {
  at: PlaylistMenuAt;
  onClose: () => void;
  onOpenDialog: (dialog: PlaylistDialog) => void;
}) {
  const { id, name, locked } = props.at.playlist;
  const entries = [
    { label: "重命名歌单", danger: false, run: () => rename(id, name) },
    { label: "删除歌单", danger: true, run: () => remove(id, name) },
    { label: "批量信息", danger: false, run: () => props.onOpenDialog("batchMeta") },
    { label: "整单缓入缓出", danger: false, run: () => props.onOpenDialog("playlistFade") },
  ];
  return (
    <div
      className="pl-menu"
      role="menu"
      style={{ left: props.at.x, top: props.at.y }}
      onMouseLeave={props.onClose}
    >
      {entries.map((entry) => (
        <button
          type="button"
          role="menuitem"
          key={entry.label}
          className={"pl-menu-item" + (entry.danger ? " danger" : "")}
          disabled={Boolean(locked)}
          onClick={() => {
            props.onClose();
            void entry.run();
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}
