// Length of an audio file as the media element reads it from the metadata.
const PROBE_TIMEOUT_MS = 5000;

function wholeMs(seconds: number): number {
  return Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 1000) : 0;
}

/** Whole milliseconds; 0 when unreadable; what is known after 5 s when metadata never arrives. */
export function probeDuration(blob: Blob): Promise<number> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(blob);
    const media = document.createElement("audio");
    let done = false;
    const finish = (ms: number) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      media.onloadedmetadata = null;
      media.onerror = null;
      URL.revokeObjectURL(url);
      resolve(ms);
    };
    const timer = setTimeout(() => finish(wholeMs(media.duration)), PROBE_TIMEOUT_MS);
    media.preload = "metadata";
    media.onloadedmetadata = () => finish(wholeMs(media.duration));
    media.onerror = () => finish(0);
    media.src = url;
  });
}
