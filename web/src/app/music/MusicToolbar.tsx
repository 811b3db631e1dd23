// Layout and lock toggles, the loop mode, search, sorting, import and the song count.
import { useRef } from "react";
import type { LoopMode, Playlist } from "../../data/records";
import { IconGrid, IconLock, IconPlus, IconSort } from "../icons";
import { LOOP_MODE_LABELS, LOOP_MODES } from "../player/loopModes";
import { useAppStore } from "../store/appStore";
import { IMPORT_ACCEPT } from "./musicRules";

export function MusicToolbar(props: {
  playlist: Playlist | null;
  search: string;
  onSearch: (text: string) => void;
  onSort: () => void;
  shown: number;
  all: number;
}) {
  const cardMode = useAppStore((s) => s.cardMode);
  const locked = useAppStore((s) => s.locked);
  const toggleCardMode = useAppStore((s) => s.toggleCardMode);
  const toggleLock = useAppStore((s) => s.toggleLock);
  const updatePlaylist = useAppStore((s) => s.updatePlaylist);
  const importSongs = useAppStore((s) => s.importSongs);
  const importProgress = useAppStore((s) => s.importProgress);
  const chooser = useRef<HTMLInputElement>(null);
  const searching = props.search.trim() !== "";
  return (
    <div className="music-toolbar">
      <button
        type="button"
        className={"btn" + (cardMode ? " primary" : "")}
        onClick={() => void toggleCardMode()}
      >
        <IconGrid width={14} height={14} />
        {cardMode ? "卡片模式（P1）" : "列表模式"}
      </button>
      <button
        type="button"
        className={"btn" + (locked ? " primary" : "")}
        title="快捷键 Cmd/Ctrl + L"
        onClick={toggleLock}
      >
        <IconLock width={14} height={14} />
        {locked ? "已锁定" : "锁定歌单"}
      </button>
      {props.playlist && (
        <select
          className="input music-loop"
          value={props.playlist.loop_mode || "sequence"}
          disabled={locked}
          onChange={(e) =>
            void updatePlaylist(props.playlist!.id, { loop_mode: e.target.value as LoopMode })
          }
        >
          {LOOP_MODES.map((mode) => (
            <option key={mode} value={mode}>
              {LOOP_MODE_LABELS[mode]}
            </option>
          ))}
        </select>
      )}
      <span className="field-slot music-search">
        <input
          className="input"
          placeholder="搜索歌名 / 歌手"
          value={props.search}
          onChange={(e) => props.onSearch(e.target.value)}
        />
      </span>
      <button
        type="button"
        className="btn"
        disabled={locked || searching || props.all < 2}
        title={searching ? "请先清空搜索再排序" : "按歌名字母 / 数字顺序排列"}
        onClick={props.onSort}
      >
        <IconSort width={14} height={14} /> 一键排序
      </button>
      <button
        type="button"
        className="btn primary"
        disabled={locked}
        onClick={() => chooser.current?.click()}
      >
        <IconPlus width={14} height={14} /> 导入音乐
      </button>
      <input
        ref={chooser}
        type="file"
        hidden
        multiple
        accept={IMPORT_ACCEPT}
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          if (files.length > 0) void importSongs(files);
        }}
      />
      {importProgress && (
        <span className="chip" role="status">
          导入中 {importProgress.done}/{importProgress.total}…
        </span>
      )}
      <span className="music-count">
        {searching ? `匹配 ${props.shown} / ${props.all} 首` : `共 ${props.shown} 首`}
      </span>
    </div>
  );
}
