// Decodes the song for the segment editor through the engine's cache. Answers that arrive after
// the editor closed, or for a song it no longer shows, are dropped.
import { useEffect, useRef, useState } from "react";
import { audioEngine } from "../../audio/audioEngine";
import { songFormatHint } from "../../audio/engineSong";
import { minMaxPeaks, type MinMaxPeaks } from "../../audio/peaks";
import type { Song } from "../../data/records";
import { resolveSongUrl, useAppStore } from "../store/appStore";
import { SEGMENT_CANVAS_WIDTH } from "./drawSegment";

export const WAVE_FAILED_NOTICE = "无法加载波形：该歌曲没有本机音源，云端也取不到";

export interface SegmentAudio {
  buffer: AudioBuffer | null;
  peaks: MinMaxPeaks | null;
  loading: boolean;
  failed: boolean;
}

const LOADING: SegmentAudio = { buffer: null, peaks: null, loading: true, failed: false };

export function useSegmentAudio(song: Song, onLoaded: (buffer: AudioBuffer) => void): SegmentAudio {
  const [audio, setAudio] = useState<SegmentAudio>(LOADING);
  const latestOnLoaded = useRef(onLoaded);
  latestOnLoaded.current = onLoaded;
  const { id, segment_start_ms, segment_end_ms } = song;
  useEffect(() => {
    let live = true;
    setAudio(LOADING);
    void (async () => {
      try {
        const url = await resolveSongUrl(song);
        if (!url) throw new Error("no source");
        const buffer = await audioEngine.getBuffer(url, songFormatHint(song));
        if (!live) return;
        const peaks = minMaxPeaks(buffer, SEGMENT_CANVAS_WIDTH, SEGMENT_CANVAS_WIDTH);
        latestOnLoaded.current(buffer);
        setAudio({ buffer, peaks, loading: false, failed: false });
      } catch {
        if (!live) return;
        useAppStore.getState().notify(WAVE_FAILED_NOTICE, "err");
        setAudio({ buffer: null, peaks: null, loading: false, failed: true });
      }
    })();
    return () => {
      live = false;
    };
    // The song's other fields do not change what is decoded.
  }, [id, segment_start_ms, segment_end_ms]);
  return audio;
}
