// The floating menu of a right-clicked song; it closes when the pointer leaves it. Under the
// live lock the entries that change the song are disabled, as the store would refuse them.
import type { Song } from "../../data/records";
import {
  IconHeart,
  IconMusic,
  IconScissors,
  IconTrash,
  IconUndo,
  IconWaves,
  IconFileText,
} from "../icons";
import { useInWindow } from "../placeInWindow";
import { useAppStore } from "../store/appStore";
import { ContextMenuItem } from "./ContextMenuItem";
import { openInEditor, openInVocalRemoval, renameSong, restoreFileName } from "./songMenuActions";

export interface SongMenuAt {
  x: number;
  y: number;
  song: Song;
}

export function SongContextMenu(props: {
  at: SongMenuAt;
  onClose: () => void;
  onCopy: (song: Song) => void;
  onSegment: (song: Song) => void;
}) {
  const { song } = props.at;
  const locked = useAppStore((s) => s.locked);
  const { ref, place } = useInWindow<HTMLDivElement>(props.at.x, props.at.y);
  const choose = (action: () => void | Promise<void>) => () => {
    props.onClose();
    void action();
  };
  return (
    <div className="ctx-menu" role="menu" ref={ref} style={place} onMouseLeave={props.onClose}>
      <ContextMenuItem
        icon={IconFileText}
        label="重命名"
        disabled={locked}
        onClick={choose(() => renameSong(song))}
      />
      <ContextMenuItem
        icon={IconUndo}
        label="还原重命名"
        disabled={locked}
        onClick={choose(() => restoreFileName(song))}
      />
      <ContextMenuItem icon={IconHeart} label="收藏到" onClick={choose(() => props.onCopy(song))} />
      <ContextMenuItem
        icon={IconScissors}
        label="剪辑音乐"
        onClick={choose(() => openInEditor(song))}
      />
      <ContextMenuItem
        icon={IconMusic}
        label="区间播放"
        onClick={choose(() => props.onSegment(song))}
      />
      <ContextMenuItem
        icon={IconWaves}
        label="消除人声"
        onClick={choose(() => openInVocalRemoval(song))}
      />
      <div className="ctx-separator" />
      <ContextMenuItem
        icon={IconTrash}
        label="删除"
        danger
        disabled={locked}
        onClick={choose(() => useAppStore.getState().deleteSong(song.id))}
      />
    </div>
  );
}
