// Decodes the first songs of the active playlist in idle time when the workbench opens.
import { audioEngine } from "../../audio/audioEngine";
import { songFormatHint } from "../../audio/engineSong";
import type { Song } from "../../data/records";
import { activeSongs, resolveSongUrl } from "./songSources";

const WARM_SONGS = 3;
const IDLE_TIMEOUT_MS = 4000;
const FALLBACK_DELAY_MS = 1500;
const RETRY_DELAY_MS = 1200;
const MAX_ATTEMPTS = 3;

let warmupStarted = false;

type ReadSongs = () => { songs: Song[]; activePlaylistId: string | null };

function whenIdle(run: () => void): void {
  if (typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  } else {
    setTimeout(run, FALLBACK_DELAY_MS);
  }
}

async function preloadSong(song: Song): Promise<void> {
  try {
    const url = await resolveSongUrl(song);
    if (url) await audioEngine.preload(url, songFormatHint(song));
  } catch {
    // Warming is only a head start.
  }
}

/** Once per page: up to three attempts, waiting for a playlist that has songs. */
export function startWarmup(read: ReadSongs): void {
  if (warmupStarted) return;
  warmupStarted = true;
  const attempt = (n: number) => {
    const songs = activeSongs(read()).slice(0, WARM_SONGS);
    if (songs.length) {
      void Promise.all(songs.map(preloadSong));
    } else if (n < MAX_ATTEMPTS) {
      setTimeout(() => attempt(n + 1), RETRY_DELAY_MS);
    }
  };
  whenIdle(() => attempt(1));
}
