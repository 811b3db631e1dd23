// Pure operations on AudioBuffers. None changes its input, and none returns fewer than one frame.

export type FadeCurve = "linear" | "exp" | "log";

/** A silent buffer of at least one frame. */
export function createAudioBuffer(
  channels: number,
  length: number,
  sampleRate: number,
): AudioBuffer {
  return new AudioBuffer({
    numberOfChannels: channels,
    length: Math.max(1, Math.floor(length) || 0),
    sampleRate,
  });
}

/** Seconds to a frame position, rounded to the nearest frame with halves upward. */
export function secondsToFrame(seconds: number, sampleRate: number): number {
  return Math.round(seconds * sampleRate);
}

function clampFrame(frame: number, low: number, high: number): number {
  return Number.isNaN(frame) ? low : Math.min(high, Math.max(low, frame));
}

/** The frame range [start, end) that a pair of times selects, clamped to the buffer. */
export function selectedFrames(
  buffer: AudioBuffer,
  startSec: number,
  endSec: number,
): { start: number; end: number } {
  const start = clampFrame(secondsToFrame(startSec, buffer.sampleRate), 0, buffer.length);
  const end = clampFrame(secondsToFrame(endSec, buffer.sampleRate), start, buffer.length);
  return { start, end };
}

export function cloneAudioBuffer(buffer: AudioBuffer): AudioBuffer {
  const copy = createAudioBuffer(buffer.numberOfChannels, buffer.length, buffer.sampleRate);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    copy.getChannelData(c).set(buffer.getChannelData(c));
  }
  return copy;
}

export function sliceAudioBuffer(
  buffer: AudioBuffer,
  startSec: number,
  endSec: number,
): AudioBuffer {
  const { start, end } = selectedFrames(buffer, startSec, endSec);
  const result = createAudioBuffer(buffer.numberOfChannels, end - start, buffer.sampleRate);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    result.getChannelData(c).set(buffer.getChannelData(c).subarray(start, end));
  }
  return result;
}

export function cutAudioBuffer(buffer: AudioBuffer, startSec: number, endSec: number): AudioBuffer {
  const { start, end } = selectedFrames(buffer, startSec, endSec);
  const result = createAudioBuffer(
    buffer.numberOfChannels,
    buffer.length - (end - start),
    buffer.sampleRate,
  );
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const source = buffer.getChannelData(c);
    const target = result.getChannelData(c);
    target.set(source.subarray(0, start));
    target.set(source.subarray(end), start);
  }
  return result;
}

function curveGain(curve: FadeCurve, t: number): number {
  if (curve === "exp") return Math.pow(t, 2.2);
  if (curve === "log") return Math.pow(t, 0.45);
  return t;
}

function fadeFrames(seconds: number, sampleRate: number, room: number): number {
  const frames = secondsToFrame(seconds, sampleRate);
  return Number.isNaN(frames) || frames < 0 ? 0 : Math.min(room, frames);
}

/** A copy faded in from silence at the start and out to silence at the end; never overlapping. */
export function applyFades(
  buffer: AudioBuffer,
  inSec: number,
  outSec: number,
  curve: FadeCurve = "linear",
): AudioBuffer {
  const result = cloneAudioBuffer(buffer);
  const length = result.length;
  const fadeIn = fadeFrames(inSec, result.sampleRate, length);
  const fadeOut = fadeFrames(outSec, result.sampleRate, length - fadeIn);
  for (let c = 0; c < result.numberOfChannels; c++) {
    const data = result.getChannelData(c);
    for (let i = 0; i < fadeIn; i++) data[i] *= curveGain(curve, i / Math.max(1, fadeIn));
    for (let d = 0; d < fadeOut; d++) {
      data[length - 1 - d] *= curveGain(curve, d / Math.max(1, fadeOut));
    }
  }
  return result;
}

/** The buffer at another rate, converted by the offline renderer of the web engine. */
export async function resampleAudioBuffer(
  buffer: AudioBuffer,
  sampleRate: number,
): Promise<AudioBuffer> {
  const length = Math.ceil((buffer.length * sampleRate) / buffer.sampleRate);
  const context = new OfflineAudioContext(buffer.numberOfChannels, length, sampleRate);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start(0);
  return context.startRendering();
}

/** Pieces joined end to end at the first piece's rate, each overlapping the previous by a crossfade. */
export async function concatAudioBuffers(
  buffers: readonly AudioBuffer[],
  crossfadeSec: number,
): Promise<AudioBuffer> {
  if (buffers.length === 0) throw new Error("没有可拼接的音频");
  if (buffers.length === 1) return cloneAudioBuffer(buffers[0]);
  const rate = buffers[0].sampleRate;
  const pieces: AudioBuffer[] = [buffers[0]];
  for (const buffer of buffers.slice(1)) {
    pieces.push(buffer.sampleRate === rate ? buffer : await resampleAudioBuffer(buffer, rate));
  }
  const overlap = Math.max(0, secondsToFrame(crossfadeSec, rate) || 0);
  const [first, ...rest] = pieces;
  const total = rest.reduce((sum, piece) => sum + piece.length - overlap, first.length);
  const channels = Math.max(1, ...pieces.map((piece) => piece.numberOfChannels));
  const result = createAudioBuffer(channels, total, rate);
  for (let c = 0; c < channels; c++) {
    const output = result.getChannelData(c);
    const channelOf = (piece: AudioBuffer) =>
      piece.getChannelData(Math.min(c, piece.numberOfChannels - 1));
    if (total >= 1) output.set(channelOf(first).subarray(0, Math.min(first.length, total)));
    let position = Math.max(0, first.length - overlap);
    for (const piece of rest) {
      const input = channelOf(piece);
      const blend = Math.min(overlap, piece.length, Math.max(0, total - position));
      for (let i = 0; i < piece.length && position + i < total; i++) {
        const at = position + i;
        if (at < 0) continue;
        if (i < blend) {
          const w = i / Math.max(1, blend);
          output[at] = output[at] * (1 - w) + input[i] * w;
        } else {
          output[at] = input[i];
        }
      }
      position += piece.length - overlap;
    }
  }
  return result;
}
