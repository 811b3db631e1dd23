// Playback actions: the store's player fields kept in step with the engine.
import { audioEngine, type PlayOptions } from "../../audio/audioEngine";
import { songFormatHint } from "../../audio/engineSong";
import type { LoopMode, Song } from "../../data/records";
import { afterEnd } from "./endOfSong";
import { correctStoredLength } from "./lengthCorrection";
import { activeSongs, playlistSongs, resolveSongUrl } from "./songSources";
import type { StoreAccess } from "./storeAccess";
import { startWarmup } from "./warmup";

export const NO_SOURCE_NOTICE = "该音乐缺少可播放的音源";
export const SKIPPED_NOTICE = "音源加载失败，已自动跳过";
export const START_FAILED_NOTICE = "音源加载失败";
export const NOTHING_PLAYABLE_NOTICE = "歌单中的音乐均无法加载，已停止播放";

export interface PlaybackActions {
  playSong(song: Song): Promise<void>;
  togglePlay(): Promise<void>;
  next(): Promise<void>;
  prev(): Promise<void>;
  stopPlay(): void;
  seek(ms: number): Promise<void>;
  setVolume(v: number): void;
  tick(ms: number): void;
  warmupPlayback(): void;
}

// The store's position moves once a second; the player bar reads the engine's own position
// store every frame, so views that read `positionMs` do not re-render 60 times a second.
const STORE_POSITION_STEP_MS = 1000;

let playSeq = 0;

function fadeOrDefault(own: number | undefined, fallback: number | undefined): number {
  return own || fallback || 0;
}

export function createPlaybackActions(access: StoreAccess): PlaybackActions {
  const { set, get } = access;
  // Songs that failed to load one after another since the last song that started; a whole
  // playlist of them ends the automatic skipping.
  const failedInARow = new Set<string>();

  function followPosition(): void {
    audioEngine.onTick = (ms) => {
      const shown = get().positionMs;
      if (Math.floor(ms / STORE_POSITION_STEP_MS) !== Math.floor(shown / STORE_POSITION_STEP_MS)) {
        set({ positionMs: ms });
      }
    };
  }

  function preloadFollower(list: Song[], index: number, loopMode: string | undefined): void {
    const follower = list[index + 1] ?? (loopMode === "list_loop" ? list[0] : undefined);
    if (!follower) return;
    resolveSongUrl(follower)
      .then((url) => (url ? audioEngine.preload(url, songFormatHint(follower)) : undefined))
      .catch(() => undefined);
  }

  function skipAfterFailure(failed: Song): void {
    failedInARow.add(failed.id);
    const list = activeSongs(get());
    if (list.length > 0 && list.every((s) => failedInARow.has(s.id))) {
      failedInARow.clear();
      set({ playing: false });
      get().notify(NOTHING_PLAYABLE_NOTICE, "err");
      return;
    }
    get().notify(SKIPPED_NOTICE, "err");
    const k = list.findIndex((s) => s.id === get().currentSongId);
    const target = list[k + 1] ?? list[0];
    if (target) void start(target, true);
  }

  function onEnded(ended: Song, loopModeAtStart: LoopMode | undefined) {
    const s = get();
    const next = afterEnd({
      ended,
      currentRecord: s.songs.find((song) => song.id === ended.id),
      loopModeAtStart,
      list: playlistSongs(s.songs, ended.playlist_id),
    });
    if (next.kind === "play") void start(next.song, false);
    else set({ playing: false });
  }

  async function start(song: Song, skipping: boolean): Promise<void> {
    const n = ++playSeq;
    const latest = () => n === playSeq;
    if (!skipping) failedInARow.clear();
    const s = get();
    const playlist = s.playlists.find((p) => p.id === song.playlist_id);
    const list = playlistSongs(s.songs, song.playlist_id);
    const index = list.findIndex((item) => item.id === song.id);
    set({
      currentSongId: song.id,
      positionMs: 0,
      activePlaylistId: song.playlist_id,
      loadingSongId: song.id,
    });
    let failedToLoad = false;
    try {
      const url = await resolveSongUrl(song);
      if (!url) {
        if (latest()) set({ loadingSongId: null });
        get().notify(NO_SOURCE_NOTICE, "err");
        return;
      }
      preloadFollower(list, index, playlist?.loop_mode);
      const defaults = get().setting?.playback_defaults;
      const loopModeAtStart = playlist?.loop_mode;
      const options: PlayOptions = {
        fadeInMs: fadeOrDefault(song.fade_in_ms, defaults?.fade_in_ms),
        fadeOutMs: fadeOrDefault(song.fade_out_ms, defaults?.fade_out_ms),
        playMode: song.play_mode,
        gainDb: song.gain_db,
        volume: get().volume,
        crossfadeMs: get().crossfadeMs,
        onEnded: () => onEnded(song, loopModeAtStart),
        onError: () => {
          failedToLoad = true;
          if (!latest()) return;
          set({ loadingSongId: null });
          skipAfterFailure(song);
        },
      };
      await audioEngine.play(song, url, options);
      if (failedToLoad || !latest()) return;
      failedInARow.clear();
      set({ playing: true, loadingSongId: null });
      followPosition();
      // The buffer that just started is in the engine's cache.
      Promise.resolve()
        .then(() => audioEngine.getBuffer(url, songFormatHint(song)))
        .then((buffer) => correctStoredLength(access, song, buffer.duration * 1000))
        .catch(() => undefined);
    } catch {
      if (latest()) set({ loadingSongId: null });
      get().notify(START_FAILED_NOTICE, "err");
    }
  }

  return {
    playSong: (song) => start(song, false),

    async togglePlay() {
      const s = get();
      if (!s.currentSongId) {
        const first = activeSongs(s)[0];
        if (first) await start(first, false);
        return;
      }
      if (s.playing) {
        audioEngine.pause();
        set({ playing: false });
        return;
      }
      const song = s.songs.find((item) => item.id === s.currentSongId);
      if (!song) return;
      const url = await resolveSongUrl(song);
      if (!url) {
        get().notify(NO_SOURCE_NOTICE, "err");
        return;
      }
      await audioEngine.toggle(url);
      // A resume whose source fails is reported by the song's own failure handler.
      if (!audioEngine.isPlaying()) return;
      set({ playing: true });
      followPosition();
    },

    async next() {
      const s = get();
      const list = activeSongs(s);
      const k = list.findIndex((song) => song.id === s.currentSongId);
      const target = list[k + 1] ?? list[0];
      if (target) await start(target, false);
    },

    async prev() {
      const s = get();
      const list = activeSongs(s);
      const k = list.findIndex((song) => song.id === s.currentSongId);
      const target = k > 0 ? list[k - 1] : list[list.length - 1];
      if (target) await start(target, false);
    },

    stopPlay() {
      audioEngine.stop();
      set({ playing: false, positionMs: 0 });
    },

    async seek(ms) {
      const s = get();
      const song = s.songs.find((item) => item.id === s.currentSongId);
      if (!song) return;
      const engineUrl = audioEngine.currentSong()?.id === song.id ? audioEngine.resumeUrl : "";
      const url = engineUrl || (await resolveSongUrl(song));
      if (!url) return;
      set({ positionMs: ms });
      await audioEngine.seekTo(url, ms);
    },

    setVolume(v) {
      audioEngine.setVolume(v);
      set({ volume: v });
    },

    tick(ms) {
      set({ positionMs: ms });
    },

    warmupPlayback() {
      startWarmup(get);
    },
  };
}
