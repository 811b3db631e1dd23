// One song as a large card or as a list row. Buttons and the grip keep their clicks to
// themselves; a click anywhere else plays the song, a right click opens its menu.
import { memo, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { formatLength, formatMmSs } from "../../audio/timeText";
import type { Song } from "../../data/records";
import {
  IconChevronDown,
  IconChevronUp,
  IconCloud,
  IconGrip,
  IconMusic,
  IconPlay,
  IconSettings,
  IconTrash,
} from "../icons";
import { segmentDurationMs } from "../player/loopModes";

export interface SongItemProps {
  song: Song;
  position: number;
  current: boolean;
  playing: boolean;
  locked: boolean;
  showGrip: boolean;
  dragging: boolean;
  dropTarget: boolean;
  uploading: boolean;
  onPlay: (song: Song) => void;
  onMenu: (event: MouseEvent, song: Song) => void;
  onSettings: (song: Song) => void;
  onMove: (song: Song, delta: number) => void;
  onDelete: (song: Song) => void;
  onUpload: (song: Song) => void;
  onGripDown: (event: PointerEvent<Element>) => void;
}

const stop = (event: MouseEvent) => event.stopPropagation();

function Grip(props: SongItemProps) {
  if (!props.showGrip) return null;
  return (
    <span className="song-grip" onPointerDown={props.onGripDown} onClick={stop}>
      <IconGrip width={16} height={16} />
    </span>
  );
}

function ItemButtons(props: SongItemProps) {
  return (
    <span className="song-buttons" onClick={stop}>
      <button type="button" className="song-btn" onClick={() => props.onSettings(props.song)}>
        <IconSettings width={14} height={14} />
        设置
      </button>
      <button
        type="button"
        className="song-btn icon"
        title="上移"
        disabled={props.locked}
        onClick={() => props.onMove(props.song, -1)}
      >
        <IconChevronUp width={14} height={14} />
      </button>
      <button
        type="button"
        className="song-btn icon"
        title="下移"
        disabled={props.locked}
        onClick={() => props.onMove(props.song, 1)}
      >
        <IconChevronDown width={14} height={14} />
      </button>
      <button
        type="button"
        className="song-btn icon danger"
        title="删除"
        disabled={props.locked}
        onClick={() => props.onDelete(props.song)}
      >
        <IconTrash width={14} height={14} />
      </button>
    </span>
  );
}

function Shell(props: SongItemProps & { className: string; children: ReactNode }) {
  const classes = [
    props.className,
    props.current ? "current" : "",
    props.dragging ? "dragging" : "",
    props.dropTarget ? "drop-target" : "",
  ];
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      data-drag-id={props.song.id}
      onClick={() => props.onPlay(props.song)}
      onContextMenu={(event) => props.onMenu(event, props.song)}
    >
      {props.children}
    </div>
  );
}

export const SongCard = memo(function SongCard(props: SongItemProps) {
  const { song } = props;
  const hasFade = song.fade_in_ms > 0 || song.fade_out_ms > 0;
  return (
    <Shell {...props} className="song-card">
      <div className="song-card-top">
        <Grip {...props} />
        <IconMusic width={16} height={16} />
        <span className="chip">#{props.position}</span>
      </div>
      <div className="song-title">{song.title}</div>
      <div className="song-meta">
        {formatLength(segmentDurationMs(song))} · {song.artist || "—"}
      </div>
      <div className="song-flags">
        {song.segment_end_ms != null && <span className="chip">区间</span>}
        {song.play_mode === "loop" && <span className="chip">循环</span>}
        {song.play_mode === "stop_after" && <span className="chip">播停</span>}
        {hasFade && <span className="chip">淡变</span>}
        {props.current && props.playing && <span className="chip ok">播放中</span>}
      </div>
      <ItemButtons {...props} />
    </Shell>
  );
});

export const SongRow = memo(function SongRow(props: SongItemProps) {
  const { song } = props;
  return (
    <Shell {...props} className="song-row">
      <Grip {...props} />
      <span className="song-pos">
        {props.current && props.playing ? <IconPlay width={12} height={12} /> : props.position}
      </span>
      <span className="song-main">
        <span className="song-title">{song.title}</span>
        <span className="song-meta">
          {song.artist || "—"} · {formatLength(segmentDurationMs(song))}
        </span>
      </span>
      <span className="song-flags">
        {song.segment_end_ms != null && (
          <span className="chip">
            区间 {formatMmSs(song.segment_start_ms || 0)}–{formatMmSs(song.segment_end_ms)}
          </span>
        )}
        {song.play_mode === "loop" && <span className="chip">循环</span>}
        {song.play_mode === "stop_after" && <span className="chip">播停</span>}
      </span>
      {song.source !== "cloud" && !props.locked && (
        <span onClick={stop}>
          <button
            type="button"
            className="song-btn"
            disabled={props.uploading}
            onClick={() => props.onUpload(song)}
          >
            <IconCloud width={14} height={14} />
            {props.uploading ? "上传中…" : "上云"}
          </button>
        </span>
      )}
      <ItemButtons {...props} />
    </Shell>
  );
});
