// A recording stand-in for the audio context the playback engine drives: every node and every
// scheduled parameter change is kept for the test to read. happy-dom has no Web Audio.
import type { EngineContext } from "../audioEngine";

export type ParamEvent =
  | ["set", number, number]
  | ["ramp", number, number]
  | ["target", number, number, number]
  | ["cancel", number];

export class FakeParam {
  readonly events: ParamEvent[] = [];
  constructor(public value: number) {}
  setValueAtTime(value: number, time: number) {
    this.events.push(["set", value, time]);
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push(["ramp", value, time]);
  }
  setTargetAtTime(value: number, time: number, constant: number) {
    this.events.push(["target", value, time, constant]);
  }
  cancelScheduledValues(time: number) {
    this.events.push(["cancel", time]);
  }
}

export class FakeNode {
  connectedTo: FakeNode[] = [];
  disconnected = false;
  connect(target: FakeNode) {
    this.connectedTo.push(target);
    return target;
  }
  disconnect() {
    this.disconnected = true;
  }
}

export class FakeGain extends FakeNode {
  readonly gain = new FakeParam(1);
}

export class FakeSource extends FakeNode {
  buffer: unknown = null;
  loop = false;
  loopStart = 0;
  loopEnd = 0;
  onended: (() => void) | null = null;
  startArgs: number[] | null = null;
  stops = 0;
  start(...args: number[]) {
    this.startArgs = args;
  }
  stop() {
    this.stops++;
  }
}

/** A decoded song of `duration` seconds: what the fake decoder returns for every Blob. */
export function fakeDecoded(duration: number) {
  const rate = 100;
  const samples = new Float32Array(Math.round(duration * rate));
  return {
    duration,
    length: samples.length,
    numberOfChannels: 1,
    sampleRate: rate,
    getChannelData: () => samples,
  };
}

export class FakeAudioContext {
  currentTime = 0;
  state: AudioContextState = "running";
  readonly destination = new FakeNode();
  readonly gains: FakeGain[] = [];
  readonly sources: FakeSource[] = [];
  decodedDuration = 10;

  createGain() {
    const gain = new FakeGain();
    this.gains.push(gain);
    return gain;
  }
  createAnalyser() {
    return Object.assign(new FakeNode(), { fftSize: 2048 });
  }
  createBufferSource() {
    const source = new FakeSource();
    this.sources.push(source);
    return source;
  }
  async resume() {
    this.state = "running";
  }
  async suspend() {
    this.state = "suspended";
  }
  async decodeAudioData() {
    return fakeDecoded(this.decodedDuration);
  }
  asEngineContext(): EngineContext {
    return this as unknown as EngineContext;
  }
}
