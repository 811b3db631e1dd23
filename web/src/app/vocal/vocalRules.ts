// The vocal removal view's rules: which files it takes, when a signal counts as sound, and the
// names and texts of its rows.

export type VocalMode = "accompaniment" | "vocal";
export type VocalStatus = "pending" | "running" | "done" | "fail";

export const VOCAL_MODES: { key: VocalMode; label: string; suffix: string }[] = [
  { key: "accompaniment", label: "人声消除 → 得伴奏", suffix: "-伴奏" },
  { key: "vocal", label: "伴奏消除 → 得清唱", suffix: "-清唱" },
];

export const SEPARATION_RATE = 44100;
const SOUND_THRESHOLD = 1e-6;
const ACCEPTED_NAME = /\.(?:mp3|m4a|aac|flac|wav|ogg)$/i;

export function isAcceptedVocalFile(file: { name: string; type: string }): boolean {
  return ACCEPTED_NAME.test(file.name) || file.type.startsWith("audio/");
}

/** The largest absolute sample; not-a-number as soon as any sample is not a number. */
export function peakAbs(arrays: readonly Float32Array[]): number {
  let peak = 0;
  for (const samples of arrays) {
    for (let i = 0; i < samples.length; i++) {
      const v = samples[i];
      if (Number.isNaN(v)) return NaN;
      const a = Math.abs(v);
      if (a > peak) peak = a;
    }
  }
  return peak;
}

export function countsAsSound(peak: number): boolean {
  return peak > SOUND_THRESHOLD;
}

/** The input's name less its last extension, the mode's suffix and ".mp3". */
export function stemFileName(inputName: string, mode: VocalMode): string {
  const base = inputName.replace(/\.[^.]+$/, "");
  const suffix = VOCAL_MODES.find((m) => m.key === mode)!.suffix;
  return `${base}${suffix}.mp3`;
}

export const STATUS_TEXT: Record<VocalStatus, string> = {
  pending: "排队",
  running: "处理中",
  done: "完成",
  fail: "失败",
};
