// The playlist menu's two playlist-wide dialogs, given the chosen playlist and its own lock.
import type { Playlist } from "../../data/records";
import type { PlaylistDialog } from "../shell/PlaylistMenu";
import { BatchMetaDialog } from "./BatchMetaDialog";
import { PlaylistFadeDialog } from "./PlaylistFadeDialog";

export interface PlaylistWideOpen {
  dialog: PlaylistDialog;
  playlist: Playlist;
}

export function PlaylistWideDialog(props: { open: PlaylistWideOpen; onClose: () => void }) {
  const { dialog, playlist } = props.open;
  const Dialog = dialog === "batchMeta" ? BatchMetaDialog : PlaylistFadeDialog;
  return (
    <Dialog playlistId={playlist.id} locked={Boolean(playlist.locked)} onClose={props.onClose} />
  );
}
