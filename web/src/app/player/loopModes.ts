// The playlist loop modes, their labels and the one-click cycle through them.
import { effectiveDurationMs } from "../../audio/engineSong";
import type { LoopMode, Song } from "../../data/records";

export const LOOP_MODES: readonly LoopMode[] = ["sequence", "list_loop", "single_loop", "stop"];

export const LOOP_MODE_LABELS: Record<LoopMode, string> = {
  sequence: "顺序播放",
  list_loop: "列表循环",
  single_loop: "单曲循环",
  stop: "播完停止",
};

/** Played length of a song: its segment when one is set, else the whole song. */
export const segmentDurationMs = effectiveDurationMs;

function isLoopMode(mode: unknown): mode is LoopMode {
  return typeof mode === "string" && (LOOP_MODES as readonly string[]).includes(mode);
}

/** The mode after `mode`; a missing or unknown mode is followed by "sequence". */
export function nextLoopMode(mode: string | null | undefined): LoopMode {
  if (!isLoopMode(mode)) return "sequence";
  return LOOP_MODES[(LOOP_MODES.indexOf(mode) + 1) % LOOP_MODES.length];
}

type SongModes = Pick<Song, "play_mode" | "fade_in_ms" | "fade_out_ms">;

function ownsPlayMode(song: SongModes | null): boolean {
  return song?.play_mode === "loop" || song?.play_mode === "stop_after";
}

/** The loop button's label: the playlist's mode, then the current song's own mode and fades. */
export function loopModeLabel(mode: string | null | undefined, song: SongModes | null): string {
  let label = isLoopMode(mode) ? LOOP_MODE_LABELS[mode] : LOOP_MODE_LABELS.sequence;
  if (ownsPlayMode(song)) label += " ·单曲";
  const fadeIn = song?.fade_in_ms || 0;
  const fadeOut = song?.fade_out_ms || 0;
  if (fadeIn > 0 || fadeOut > 0) {
    label += ` ·淡${(fadeIn / 1000).toFixed(1)}/${(fadeOut / 1000).toFixed(1)}s`;
  }
  return label;
}

export function loopModeTooltip(song: SongModes | null): string {
  let prefix = "";
  if (song?.play_mode === "loop") prefix = "本单曲已设「单曲循环」，优先于歌单模式；";
  else if (song?.play_mode === "stop_after") prefix = "本单曲已设「播完停止」，优先于歌单模式；";
  return prefix + "点击切换歌单播放模式";
}
