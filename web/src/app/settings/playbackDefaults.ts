// Reading and writing the playback defaults' fields as the section shows and stores them.
import type { LoopMode, PlaybackDefaults } from "../../data/records";

export const FADE_FIELDS = [
  { key: "fade_in_ms", label: "歌曲淡入", shown: 0 },
  { key: "fade_out_ms", label: "歌曲淡出", shown: 0 },
  { key: "crossfade_ms", label: "交叉淡化", shown: 800 },
] as const;

export type FadeKey = (typeof FADE_FIELDS)[number]["key"];

export const DEFAULT_LOOP_CHOICES: readonly LoopMode[] = ["sequence", "list_loop", "single_loop"];

/** A typed millisecond value: negatives and anything not a number become 0; no upper bound. */
export function msFromField(typed: string): number {
  const value = Number(typed);
  if (typed.trim() === "" || !Number.isFinite(value)) return 0;
  return Math.max(0, value);
}

/** A typed percentage as a volume of 0..1. */
export function volumeFromField(typed: string): number {
  const value = Number(typed);
  if (typed.trim() === "" || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value / 100));
}

export function volumeField(defaults: PlaybackDefaults | undefined): number {
  return Math.round((defaults?.default_volume ?? 0.85) * 100);
}

export function withDefault(
  defaults: PlaybackDefaults | undefined | null,
  patch: PlaybackDefaults,
): PlaybackDefaults {
  return { ...(defaults ?? {}), ...patch };
}
