// Encodes MP3 streams off the page's thread, so a long song never freezes the view. The page
// hands a kept worker one job after another: the compiled encoder serves them all.
import { EncoderMissing, sharedEncoderClass } from "./lameWasm";
import { encodeBlocks } from "./mp3Blocks";
import type { Mp3Job, Mp3Reply } from "./mp3Protocol";

interface WorkerScope {
  postMessage(message: Mp3Reply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<Mp3Job>) => void) | null;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = async (event) => {
  const { channels, sampleRate, kbps } = event.data;
  try {
    const Encoder = await sharedEncoderClass();
    const encoder = new Encoder(Math.min(2, channels.length), sampleRate, kbps);
    const parts = encodeBlocks(encoder, channels, (fraction) =>
      scope.postMessage({ type: "progress", fraction }),
    );
    scope.postMessage({ type: "done", parts }, [
      ...new Set(parts.map((part) => part.buffer as ArrayBuffer)),
    ]);
  } catch (error) {
    scope.postMessage({
      type: "error",
      message: error instanceof Error ? error.message : String(error),
      encoderMissing: error instanceof EncoderMissing,
    });
  }
};
