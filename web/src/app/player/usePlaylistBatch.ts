// The songs of one playlist and a run that writes a patch to each of them in turn.
import { useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useAppStore } from "../store/appStore";
import { playlistSongs } from "../store/songSources";
import { applyToEach, type BatchResult } from "./playlistWideRules";

export function usePlaylistBatch(playlistId: string) {
  const songs = useAppStore(useShallow((s) => playlistSongs(s.songs, playlistId)));
  const [applying, setApplying] = useState(false);

  /** Null when a run is already going. */
  async function apply(patch: Record<string, unknown>): Promise<BatchResult | null> {
    if (applying) return null;
    setApplying(true);
    try {
      return await applyToEach(songs, patch, useAppStore.getState().updateSong);
    } finally {
      setApplying(false);
    }
  }

  return { songs, applying, apply };
}
