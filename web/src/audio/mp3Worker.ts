// Encodes one MP3 stream off the page's thread, so a long song never freezes the view.
import { encodeBlocks, type LameEncoderClass } from "./mp3Blocks";
import {
  LAME_MISSING,
  LAME_SCRIPT_FAILED,
  LAME_SCRIPT_URL,
  type Mp3Job,
  type Mp3Reply,
} from "./mp3Protocol";

interface WorkerScope {
  importScripts(...urls: string[]): void;
  postMessage(message: Mp3Reply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<Mp3Job>) => void) | null;
  lamejs?: { Mp3Encoder?: LameEncoderClass };
}

const scope = self as unknown as WorkerScope;

class EncoderMissing extends Error {}

function loadEncoderClass(): LameEncoderClass {
  if (!scope.lamejs?.Mp3Encoder) {
    try {
      scope.importScripts(LAME_SCRIPT_URL);
    } catch {
      throw new EncoderMissing(LAME_SCRIPT_FAILED);
    }
  }
  const encoderClass = scope.lamejs?.Mp3Encoder;
  if (!encoderClass) throw new EncoderMissing(LAME_MISSING);
  return encoderClass;
}

scope.onmessage = (event) => {
  const { channels, sampleRate, kbps } = event.data;
  try {
    const Encoder = loadEncoderClass();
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
