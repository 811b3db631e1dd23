// Waveform bars of the current song, fetched whenever the song changes; a late answer for a
// song that is no longer current is dropped.
import { useEffect, useState } from "react";
import { audioEngine } from "../../audio/audioEngine";
import { songFormatHint } from "../../audio/engineSong";
import { resolveSongUrl, useAppStore } from "../store/appStore";
import { PLAYER_PEAK_BARS } from "./barGeometry";

export function usePeaks(songId: string | null): number[] {
  const [bars, setBars] = useState<{ songId: string | null; peaks: number[] }>({
    songId: null,
    peaks: [],
  });
  useEffect(() => {
    if (!songId) return;
    const song = useAppStore.getState().songs.find((s) => s.id === songId);
    if (!song) return;
    let current = true;
    void (async () => {
      const url = await resolveSongUrl(song).catch(() => null);
      if (!url || !current) return;
      const peaks = await audioEngine.getPeaks(url, PLAYER_PEAK_BARS, songFormatHint(song));
      if (current) setBars({ songId, peaks });
    })();
    return () => {
      current = false;
    };
  }, [songId]);
  return bars.songId === songId ? bars.peaks : [];
}
