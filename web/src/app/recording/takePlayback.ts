// Playing one take from the list, from any point: a take the page holds plays through an
// audio element, one in the program's segment files through the file player.
import type { Recording } from "../../data/records";
import { nativeFileUrl } from "../../native/bridge";
import { FileTakePlayer, nativeRangeReader } from "./fileTakePlayer";

export interface TakePlayback {
  readonly position: number;
  seek(sec: number): void;
  close(): void;
  onEnded: () => void;
}

class ElementPlayback implements TakePlayback {
  onEnded: () => void = () => undefined;
  private readonly audio = new Audio();
  private readonly url: string;

  constructor(blob: Blob) {
    this.url = URL.createObjectURL(blob);
    this.audio.onended = () => this.onEnded();
    this.audio.src = this.url;
    this.audio.play().catch(() => this.onEnded());
  }

  get position(): number {
    return this.audio.currentTime;
  }

  seek(sec: number): void {
    this.audio.currentTime = sec;
  }

  close(): void {
    this.audio.pause();
    URL.revokeObjectURL(this.url);
  }
}

/** Starts the take from its beginning; null when its audio cannot be reached here. */
export function startPlayback(take: Recording): TakePlayback | null {
  if (take.files) {
    if (!nativeFileUrl()) return null;
    const player = new FileTakePlayer({ ...take, files: take.files }, nativeRangeReader);
    player.seek(0);
    return player;
  }
  return take.blob ? new ElementPlayback(take.blob) : null;
}
