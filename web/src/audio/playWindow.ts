// The arithmetic of one voice: which part of the buffer it plays and how its gain moves.
import type { EngineSong } from "./engineSong";

/** Latest start before the buffer's end, and the shortest play length, in seconds. */
export const END_GUARD_SEC = 0.05;
/** Start and end value of every fade. */
export const FLOOR_GAIN = 0.0001;
/** A voice starts this long after it is scheduled. */
export const START_LEAD_SEC = 0.03;
/** A fade-in of 0 still ramps this long. */
export const SHORTEST_FADE_IN_SEC = 0.001;

export interface PlayWindow {
  /** Segment start (loop start) in seconds. */
  loopStartSec: number;
  /** Segment end in seconds, never past the buffer. */
  endSec: number;
  /** Buffer offset at which the voice starts. */
  startSec: number;
  /** Seconds the voice plays without looping. */
  playSec: number;
  /** Length of the looped segment. */
  loopSegSec: number;
}

/** The part of a buffer of `durationSec` that a song plays, started at `startOffsetMs` if given. */
export function playWindow(
  durationSec: number,
  song: Pick<EngineSong, "segment_start_ms" | "segment_end_ms">,
  startOffsetMs?: number | null,
): PlayWindow {
  const latestStart = Math.max(0, durationSec - END_GUARD_SEC);
  const loopStartSec = Math.min((song.segment_start_ms || 0) / 1000, latestStart);
  const segmentEndSec = song.segment_end_ms != null ? song.segment_end_ms / 1000 : NaN;
  const endSec = Math.min(segmentEndSec > loopStartSec ? segmentEndSec : durationSec, durationSec);
  const startSec =
    startOffsetMs != null && Number.isFinite(startOffsetMs)
      ? Math.min(Math.max(0, startOffsetMs / 1000), Math.max(0, endSec - END_GUARD_SEC))
      : loopStartSec;
  return {
    loopStartSec,
    endSec,
    startSec,
    playSec: Math.max(END_GUARD_SEC, endSec - startSec),
    loopSegSec: Math.max(END_GUARD_SEC, endSec - loopStartSec),
  };
}

export interface GainEnvelope {
  /** Gain the fade-in reaches and holds. */
  targetGain: number;
  /** Context time at which the fade-in ends. */
  fadeInEnd: number;
  /** Context times at which the fade-out begins and reaches the floor; none when looping. */
  fadeOut: { start: number; end: number } | null;
}

function nonNegativeSeconds(ms: number | undefined): number {
  return ms !== undefined && Number.isFinite(ms) ? Math.max(0, ms) / 1000 : 0;
}

/** Linear fades from and to the floor gain, each at most half the play length. */
export function gainEnvelope(
  startAt: number,
  playSec: number,
  looping: boolean,
  options: { fadeInMs?: number; fadeOutMs?: number; gainDb?: number },
): GainEnvelope {
  const gainDb =
    options.gainDb !== undefined && Number.isFinite(options.gainDb) ? options.gainDb : 0;
  const targetGain = Math.max(FLOOR_GAIN, Math.pow(10, gainDb / 20));
  const fadeIn = Math.min(nonNegativeSeconds(options.fadeInMs), playSec / 2);
  const fadeInEnd = startAt + Math.max(SHORTEST_FADE_IN_SEC, fadeIn);
  if (looping) return { targetGain, fadeInEnd, fadeOut: null };
  const fadeOut = Math.min(nonNegativeSeconds(options.fadeOutMs), playSec / 2);
  return {
    targetGain,
    fadeInEnd,
    fadeOut: {
      start: Math.max(startAt + fadeIn, startAt + playSec - fadeOut),
      end: startAt + playSec,
    },
  };
}

export interface VoiceTiming {
  startedAt: number;
  startSec: number;
  durationSec: number;
  looping: boolean;
  loopStartSec: number;
  loopSegSec: number;
}

/** Play position in milliseconds of the song at context time `now`. */
export function voicePositionMs(voice: VoiceTiming, now: number): number {
  const elapsedMs = (now - voice.startedAt) * 1000;
  if (!voice.looping) return voice.startSec * 1000 + Math.min(elapsedMs, voice.durationSec * 1000);
  const intoSegmentMs = (voice.startSec - voice.loopStartSec) * 1000 + elapsedMs;
  return voice.loopStartSec * 1000 + (intoSegmentMs % (voice.loopSegSec * 1000));
}
