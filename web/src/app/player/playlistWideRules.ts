// The playlist-wide dialogs' rules: which songs a batch touches and with what, and their notices.
import type { Song } from "../../data/records";

export const NOTHING_TO_FILL_NOTICE = "歌手与专辑都为空，无需修改";
export const ZERO_FADES_NOTICE = "淡入淡出都是 0 秒，相当于关闭——如确认请点「关闭整单淡变」";

type MetaPatch = Partial<Pick<Song, "artist" | "album">>;

/** The fields to set from the two typed texts; a blank text sets nothing. */
export function batchMetaFields(artistText: string, albumText: string): MetaPatch | null {
  const patch: MetaPatch = {};
  const artist = artistText.trim();
  const album = albumText.trim();
  if (artist) patch.artist = artist;
  if (album) patch.album = album;
  return artist || album ? patch : null;
}

/** Whether `song` already holds every field of `patch`. */
export function alreadyHolds(song: Song, patch: Record<string, unknown>): boolean {
  return Object.entries(patch).every(
    ([key, value]) => (song as unknown as Record<string, unknown>)[key] === value,
  );
}

export function batchMetaNotice(changed: number): string {
  return `已批量更新 ${changed} 首的元数据（歌手/专辑，应用内生效）`;
}

export const FADE_MAX_SECONDS = 30;
export const FADE_STEP_SECONDS = 0.5;

/** A fade in seconds as the slider can hold it: on its 0.5 s steps, from 0 to 30. */
function onSliderStep(ms: number): number {
  const steps = Math.round(ms / 1000 / FADE_STEP_SECONDS) * FADE_STEP_SECONDS;
  return Math.min(FADE_MAX_SECONDS, Math.max(0, steps));
}

/**
 * Seconds the fade dialog opens with: those of the first song that has a fade, else 0 and 0,
 * each on the sliders' steps, so the label shows what "应用到全部" would write.
 */
export function initialFadeSeconds(songs: Song[]): { fadeIn: number; fadeOut: number } {
  const first = songs.find((s) => (s.fade_in_ms || 0) > 0 || (s.fade_out_ms || 0) > 0);
  return {
    fadeIn: onSliderStep(first?.fade_in_ms || 0),
    fadeOut: onSliderStep(first?.fade_out_ms || 0),
  };
}

export type FadeSwitch = "on" | "off";

export function fadeTargets(
  which: FadeSwitch,
  fadeIn: number,
  fadeOut: number,
): { fade_in_ms: number; fade_out_ms: number } {
  if (which === "off") return { fade_in_ms: 0, fade_out_ms: 0 };
  return { fade_in_ms: Math.round(fadeIn * 1000), fade_out_ms: Math.round(fadeOut * 1000) };
}

export function fadeNotice(which: FadeSwitch, count: number, fadeIn: number, fadeOut: number) {
  if (which === "off") return `已关闭整单淡变（${count} 首，下次播放生效）`;
  return `已为 ${count} 首设置淡入 ${fadeIn}s / 淡出 ${fadeOut}s（下次播放生效）`;
}

export interface BatchResult {
  changed: number;
  refused: boolean;
}

/**
 * Writes `patch` to every song that does not hold it yet, one after the other. A refusal (the
 * live lock) ends the run at once: the rest would be refused too.
 */
export async function applyToEach(
  songs: Song[],
  patch: Record<string, unknown>,
  write: (id: string, patch: Record<string, unknown>) => Promise<boolean>,
): Promise<BatchResult> {
  let changed = 0;
  for (const song of songs) {
    if (alreadyHolds(song, patch)) continue;
    if (!(await write(song.id, patch))) return { changed, refused: true };
    changed++;
  }
  return { changed, refused: false };
}
