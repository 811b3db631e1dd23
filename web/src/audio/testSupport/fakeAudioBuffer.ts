// A planar float buffer with the AudioBuffer members the buffer operations use; happy-dom has
// no Web Audio.

export class FakeAudioBuffer {
  readonly numberOfChannels: number;
  readonly length: number;
  readonly sampleRate: number;
  private readonly channels: Float32Array[];

  constructor(options: { numberOfChannels: number; length: number; sampleRate: number }) {
    this.numberOfChannels = options.numberOfChannels;
    this.length = options.length;
    this.sampleRate = options.sampleRate;
    this.channels = Array.from({ length: options.numberOfChannels }, () => {
      return new Float32Array(options.length);
    });
  }

  get duration(): number {
    return this.length / this.sampleRate;
  }

  getChannelData(channel: number): Float32Array {
    const data = this.channels[channel];
    if (!data) throw new RangeError(`channel ${channel} out of range`);
    return data;
  }
}

/** A buffer whose channels hold the given samples (all channels of one length). */
export function bufferOf(sampleRate: number, ...channels: number[][]): AudioBuffer {
  const buffer = new FakeAudioBuffer({
    numberOfChannels: channels.length,
    length: channels[0].length,
    sampleRate,
  });
  channels.forEach((samples, c) => buffer.getChannelData(c).set(samples));
  return buffer as unknown as AudioBuffer;
}

/** The samples of every channel as plain arrays, for comparing with expectations. */
export function channelsOf(buffer: AudioBuffer): number[][] {
  return Array.from({ length: buffer.numberOfChannels }, (_, c) =>
    Array.from(buffer.getChannelData(c)),
  );
}
