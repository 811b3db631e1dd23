// The music library's player: whole decoded songs played through Web Audio, one voice at a time,
// with fades, crossfades, segments, gain and a master volume.
import type { Song } from "../data/records";
import { decodeAudioSmart } from "./decode";
import { DecodeCache } from "./decodeCache";
import { IdleSuspend } from "./idleSuspend";
import { effectiveDurationMs, songFormatHint, type EngineSong } from "./engineSong";
import { barPeaks } from "./peaks";
import {
  FLOOR_GAIN,
  START_LEAD_SEC,
  gainEnvelope,
  playWindow,
  voicePositionMs,
  type VoiceTiming,
} from "./playWindow";
import { playPosition, type PositionStore } from "./playPosition";
import { audioContextConstructor, setSharedAudioContext } from "./sharedContext";

const ANALYSER_FFT_SIZE = 1024;
const VOLUME_TIME_CONSTANT_SEC = 0.02;
const PAUSE_FADE_MS = 60;
const STOP_FADE_MS = 80;
const PAUSED_SEEK_FADE_MS = 30;
const SHORTEST_STOP_RAMP_SEC = 0.01;
const CLEANUP_EXTRA_MS = 30;
const DEFAULT_PEAK_BARS = 100;
// The position is published when the finest reader's step turns, but at most 30 times a
// second, and at least once a second for the store's own coarse position.
const SHORTEST_TICK_MS = 1000 / 30;
const LONGEST_TICK_MS = 1000;

export interface PlayOptions {
  fadeInMs: number;
  fadeOutMs: number;
  playMode?: string;
  gainDb?: number;
  volume: number;
  crossfadeMs: number;
  startOffsetMs?: number;
  onEnded?: () => void;
  onError?: (error: unknown) => void;
}

/** The engine's context: a live one in the page, an offline one where tests render its output. */
export type EngineContext = BaseAudioContext & {
  resume(): Promise<void>;
  suspend(): Promise<void>;
};

export interface EngineDeps {
  createContext?: () => EngineContext;
  position?: PositionStore;
}

interface Voice<S> extends VoiceTiming {
  song: S;
  source: AudioBufferSourceNode;
  gain: GainNode;
  stopped: boolean;
  timer: ReturnType<typeof setTimeout> | 0;
}

function clampVolume(v: number): number {
  return Math.min(1, Math.max(0, v));
}

/** Stopping or disconnecting a node that is already stopped or disconnected is no fault. */
function ignoreFailure(action: () => void): void {
  try {
    action();
  } catch {
    // Nothing to undo.
  }
}

function createLiveContext(): EngineContext {
  const Constructor = audioContextConstructor();
  return new Constructor({ latencyHint: "interactive" });
}

export class AudioEngine<S extends EngineSong = EngineSong> {
  private ctx: EngineContext | null = null;
  private master: GainNode | null = null;
  private analyser: AnalyserNode | null = null;
  private voice: Voice<S> | null = null;
  private readonly cache = new DecodeCache<AudioBuffer>();
  private readonly peaksCache = new Map<string, number[]>();
  private readonly decodeInflight = new Map<string, Promise<AudioBuffer>>();
  private tickHandle: ReturnType<typeof setTimeout> | 0 = 0;
  private pausedAtMs: number | null = null;
  private lastSong: S | null = null;
  private lastOptions: PlayOptions | null = null;
  private lastUrl = "";
  private playToken = 0;
  // Plays still fetching or decoding: the context must not be suspended under them.
  private starting = 0;
  private readonly idle = new IdleSuspend(() => this.voice !== null || this.starting > 0);
  private readonly createContext: () => EngineContext;
  private readonly position: PositionStore;

  /** Set by the store: the play position in ms, at every tick while a song sounds. */
  onTick: ((positionMs: number) => void) | null = null;

  constructor(deps: EngineDeps = {}) {
    this.createContext = deps.createContext ?? createLiveContext;
    this.position = deps.position ?? playPosition;
  }

  /** Creates the context and the graph once: master gain → analyser → output. */
  ensure(): EngineContext {
    if (!this.ctx) {
      const ctx = this.createContext();
      setSharedAudioContext(ctx);
      const master = ctx.createGain();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = ANALYSER_FFT_SIZE;
      master.connect(analyser);
      analyser.connect(ctx.destination);
      this.ctx = ctx;
      this.master = master;
      this.analyser = analyser;
    }
    return this.ctx;
  }

  /** Wakes the context; it is suspended again if nothing plays within a few seconds. */
  async resume(): Promise<void> {
    const ctx = this.ensure();
    await this.idle.wake(ctx);
    this.suspendWhenSilent();
  }

  private suspendWhenSilent(): void {
    if (this.ctx && !this.voice && this.starting === 0) this.idle.arm(this.ctx);
  }

  /** Moves the master gain toward v; before the context exists the next play brings it. */
  setVolume(v: number): void {
    if (!this.master || !this.ctx || !Number.isFinite(v)) return;
    this.master.gain.setTargetAtTime(
      clampVolume(v),
      this.ctx.currentTime,
      VOLUME_TIME_CONSTANT_SEC,
    );
  }

  getAnalyser(): AnalyserNode {
    this.ensure();
    return this.analyser!;
  }

  getContext(): EngineContext {
    return this.ensure();
  }

  touchCache(url: string, buffer: AudioBuffer): void {
    this.cache.touch(url, buffer, this.lastUrl);
  }

  /** Fetches and decodes a URL once; concurrent requests share the one decode. */
  decode(url: string, hint = ""): Promise<AudioBuffer> {
    const cached = this.cache.get(url);
    if (cached) return Promise.resolve(cached);
    const pending = this.decodeInflight.get(url);
    if (pending) return pending;
    const decoding = this.fetchAndDecode(url, hint).finally(() => this.decodeInflight.delete(url));
    this.decodeInflight.set(url, decoding);
    return decoding;
  }

  private async fetchAndDecode(url: string, hint: string): Promise<AudioBuffer> {
    const response = await fetch(url);
    if (!response.ok) throw new Error("音频加载失败 " + response.status);
    const buffer = await decodeAudioSmart(await response.blob(), hint);
    this.touchCache(url, buffer);
    return buffer;
  }

  getBuffer(url: string, hint = ""): Promise<AudioBuffer> {
    return this.decode(url, hint);
  }

  async preload(url: string, hint = ""): Promise<void> {
    if (!url || this.cache.has(url)) return;
    try {
      await this.decode(url, hint);
    } catch {
      // A song that fails to load reports when it is played.
    }
  }

  /** Waveform bars of channel 0 in [0, 1], computed once per URL; empty on any failure. */
  async getPeaks(url: string, count = DEFAULT_PEAK_BARS, hint = ""): Promise<number[]> {
    if (!url) return [];
    const known = this.peaksCache.get(url);
    if (known) return known;
    try {
      const buffer = await this.decode(url, hint);
      const bars = barPeaks(buffer.getChannelData(0), count);
      this.peaksCache.set(url, bars);
      return bars;
    } catch {
      return [];
    }
  }

  isPlaying(): boolean {
    return this.voice !== null;
  }

  currentSong(): S | null {
    return this.voice?.song ?? this.lastSong;
  }

  get resumeUrl(): string {
    return this.lastUrl;
  }

  positionMs(): number {
    if (!this.voice || !this.ctx) return this.pausedAtMs ?? 0;
    return voicePositionMs(this.voice, this.ctx.currentTime);
  }

  effectiveDurationMs(song: S): number {
    return effectiveDurationMs(song);
  }

  /** Starts a song; a voice still sounding fades out over `crossfadeMs` at once. */
  async play(song: S, url: string, options: PlayOptions): Promise<void> {
    const ctx = this.ensure();
    this.starting++;
    try {
      await this.idle.wake(ctx);
      this.stopInternal(options.crossfadeMs);
      const token = ++this.playToken;
      let buffer: AudioBuffer;
      try {
        buffer = await this.decode(url, songFormatHint(song));
      } catch (error) {
        options.onError?.(error);
        return;
      }
      if (token !== this.playToken) return;
      this.lastSong = song;
      this.lastOptions = options;
      this.lastUrl = url;
      this.pausedAtMs = null;

      this.voice = this.startVoice(ctx, song, buffer, options);
      this.startTick();
    } finally {
      this.starting--;
      this.suspendWhenSilent();
    }
  }

  /** Schedules a new voice 30 ms ahead, with its gain automation set for the same moment. */
  private startVoice(
    ctx: EngineContext,
    song: S,
    buffer: AudioBuffer,
    options: PlayOptions,
  ): Voice<S> {
    const span = playWindow(buffer.duration, song, options.startOffsetMs);
    const looping = options.playMode === "loop";
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    const gain = ctx.createGain();
    // Silent until its fade-in, so a voice stopped during its lead never sounds.
    gain.gain.value = FLOOR_GAIN;
    source.connect(gain);
    gain.connect(this.master!);
    this.setVolume(options.volume);

    const startAt = ctx.currentTime + START_LEAD_SEC;
    const envelope = gainEnvelope(startAt, span.playSec, looping, options);
    gain.gain.setValueAtTime(FLOOR_GAIN, startAt);
    gain.gain.linearRampToValueAtTime(envelope.targetGain, envelope.fadeInEnd);
    if (envelope.fadeOut) {
      gain.gain.setValueAtTime(envelope.targetGain, envelope.fadeOut.start);
      gain.gain.linearRampToValueAtTime(FLOOR_GAIN, envelope.fadeOut.end);
      source.start(startAt, span.startSec, span.playSec);
    } else {
      source.loop = true;
      source.loopStart = span.loopStartSec;
      source.loopEnd = span.endSec;
      source.start(startAt, span.startSec);
    }

    const voice: Voice<S> = {
      song,
      source,
      gain,
      startedAt: startAt,
      startSec: span.startSec,
      durationSec: span.playSec,
      looping,
      loopStartSec: span.loopStartSec,
      loopSegSec: span.loopSegSec,
      stopped: false,
      timer: 0,
    };
    // The end timer and the ended event both end the voice, whichever comes first.
    const end = () => {
      if (voice !== this.voice || voice.looping || voice.stopped) return;
      this.clearVoice();
      options.onEnded?.();
    };
    if (!looping) {
      const delaySec = Math.max(0, startAt + span.playSec - ctx.currentTime);
      voice.timer = setTimeout(end, delaySec * 1000);
    }
    source.onended = end;
    return voice;
  }

  pause(): void {
    if (!this.voice) return;
    this.pausedAtMs = this.positionMs();
    this.stopInternal(PAUSE_FADE_MS);
    this.position.publish(this.pausedAtMs);
  }

  /** Pauses a sounding song, else plays the last one from the paused position or its start. */
  async toggle(url: string): Promise<void> {
    if (this.voice) {
      this.pause();
      return;
    }
    if (!this.lastSong || !this.lastOptions) return;
    await this.play(this.lastSong, url, {
      ...this.lastOptions,
      startOffsetMs: this.pausedAtMs ?? undefined,
    });
  }

  stop(): void {
    this.pausedAtMs = null;
    this.stopInternal(STOP_FADE_MS);
    this.position.publish(0);
  }

  /** Moves to `ms` within the song's segment; a paused engine stays paused there. */
  async seekTo(url: string, ms: number): Promise<void> {
    const song = this.lastSong ?? this.voice?.song;
    if (!song || !this.lastOptions) return;
    const segmentStart = song.segment_start_ms || 0;
    const target = Math.min(
      Math.max(Number.isFinite(ms) ? ms : segmentStart, segmentStart),
      segmentStart + effectiveDurationMs(song),
    );
    const wasPlaying = this.voice !== null;
    await this.play(song, url, { ...this.lastOptions, startOffsetMs: target });
    if (!wasPlaying) {
      this.pausedAtMs = target;
      this.stopInternal(PAUSED_SEEK_FADE_MS);
      this.position.publish(target);
    }
  }

  /** Ends the voice at once, without a fade. */
  clearVoice(): void {
    const voice = this.voice;
    if (!voice) return;
    voice.source.onended = null;
    ignoreFailure(() => voice.source.stop());
    if (voice.timer) clearTimeout(voice.timer);
    this.voice = null;
    this.stopTick();
    this.suspendWhenSilent();
  }

  /** Fades the voice out over `ms` and lets it go; its end no longer calls anything. */
  stopInternal(ms: number): void {
    const voice = this.voice;
    const ctx = this.ctx;
    if (!voice || !ctx) return;
    const fadeMs = Number.isFinite(ms) ? Math.max(0, ms) : 0;
    voice.stopped = true;
    const now = ctx.currentTime;
    try {
      const param = voice.gain.gain;
      const held = Math.max(FLOOR_GAIN, param.value);
      param.cancelScheduledValues(now);
      param.setValueAtTime(held, now);
      param.linearRampToValueAtTime(
        FLOOR_GAIN,
        now + Math.max(SHORTEST_STOP_RAMP_SEC, fadeMs / 1000),
      );
    } catch {
      // A node the context has already let go of needs no fade.
    }
    setTimeout(
      () => {
        ignoreFailure(() => voice.source.stop());
        ignoreFailure(() => voice.source.disconnect());
        ignoreFailure(() => voice.gain.disconnect());
      },
      Math.max(CLEANUP_EXTRA_MS, fadeMs + CLEANUP_EXTRA_MS),
    );
    this.voice = null;
    this.stopTick();
    this.suspendWhenSilent();
  }

  startTick(): void {
    this.stopTick();
    const tick = () => {
      if (!this.voice) {
        this.tickHandle = 0;
        return;
      }
      const ms = this.positionMs();
      this.position.publish(ms);
      this.onTick?.(ms);
      this.tickHandle = setTimeout(tick, this.nextTickMs(ms));
    };
    this.tickHandle = setTimeout(tick, SHORTEST_TICK_MS);
  }

  /** Time until the position at `ms` enters the finest reader's next step. */
  private nextTickMs(ms: number): number {
    const step = Math.min(this.position.finestStepMs() ?? LONGEST_TICK_MS, LONGEST_TICK_MS);
    if (step <= SHORTEST_TICK_MS) return SHORTEST_TICK_MS;
    // Just past the boundary, so the reader sees the new step at the first look.
    const untilNext = step - (((ms % step) + step) % step) + 1;
    return Math.min(LONGEST_TICK_MS, untilNext);
  }

  stopTick(): void {
    if (this.tickHandle) clearTimeout(this.tickHandle);
    this.tickHandle = 0;
  }
}

/** The one player of the page; it makes no audio context until first needed. */
export const audioEngine = new AudioEngine<Song>();
