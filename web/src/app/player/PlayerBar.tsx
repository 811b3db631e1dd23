// The transport strip under every view: song, controls, waveform progress, volume, up next and
// the playlist's loop mode. All playback goes through the store.
import { useCallback, useEffect, useState } from "react";
import { formatLength } from "../../audio/timeText";
import { audioEngine } from "../../audio/audioEngine";
import {
  IconList,
  IconMusic,
  IconPause,
  IconPlay,
  IconSkipBack,
  IconSkipForward,
  IconStop,
} from "../icons";
import { useAppStore } from "../store/appStore";
import { songInfoLines } from "./barGeometry";
import { loopModeLabel, loopModeTooltip, nextLoopMode, segmentDurationMs } from "./loopModes";
import { PositionClock } from "./PositionClock";
import { UpNext } from "./UpNext";
import { usePeaks } from "./usePeaks";
import { WaveProgress } from "./WaveProgress";
import "./player.css";

function Controls(props: { loading: boolean; playing: boolean }) {
  const togglePlay = useAppStore((s) => s.togglePlay);
  const next = useAppStore((s) => s.next);
  const prev = useAppStore((s) => s.prev);
  const stopPlay = useAppStore((s) => s.stopPlay);
  let symbol = <IconPlay />;
  if (props.loading) symbol = <span className="pb-spinner" aria-hidden="true" />;
  else if (props.playing) symbol = <IconPause />;
  return (
    <div className="pb-controls">
      <button type="button" className="pb-btn" title="上一首" onClick={() => void prev()}>
        <IconSkipBack />
      </button>
      <button
        type="button"
        className="pb-btn pb-play"
        aria-pressed={props.playing}
        title={props.loading ? "加载中…" : "播放 / 暂停（空格）"}
        onClick={() => void togglePlay()}
      >
        {symbol}
      </button>
      <button type="button" className="pb-btn" title="下一首" onClick={() => void next()}>
        <IconSkipForward />
      </button>
      <button type="button" className="pb-btn" title="停止" onClick={stopPlay}>
        <IconStop />
      </button>
    </div>
  );
}

function Volume() {
  const volume = useAppStore((s) => s.volume);
  const setVolume = useAppStore((s) => s.setVolume);
  useEffect(() => audioEngine.setVolume(volume), [volume]);
  return (
    <label className="pb-volume">
      <span>音量</span>
      <input
        type="range"
        min={0}
        max={1}
        step={0.01}
        value={volume}
        onChange={(event) => setVolume(Number(event.target.value))}
      />
    </label>
  );
}

export function PlayerBar() {
  const song = useAppStore((s) => s.songs.find((x) => x.id === s.currentSongId) ?? null);
  const playlist = useAppStore(
    (s) => s.playlists.find((p) => p.id === s.activePlaylistId && !p.deleted_at) ?? null,
  );
  const playing = useAppStore((s) => s.playing);
  const loadingSongId = useAppStore((s) => s.loadingSongId);
  const locked = useAppStore((s) => s.locked);
  const seek = useAppStore((s) => s.seek);
  const updatePlaylist = useAppStore((s) => s.updatePlaylist);
  const [upNextOpen, setUpNextOpen] = useState(false);
  const closeUpNext = useCallback(() => setUpNextOpen(false), []);
  const peaks = usePeaks(song?.id ?? null);
  const onSeek = useCallback((ms: number) => void seek(ms), [seek]);

  const loading = song !== null && loadingSongId === song.id;
  const info = songInfoLines(song, locked);
  const length = song ? segmentDurationMs(song) : 0;
  return (
    <footer className="player-bar">
      <div className={"pb-cover" + (song ? "" : " idle")}>
        <IconMusic />
      </div>
      <div className="pb-info">
        <b className="pb-title">{info.title}</b>
        <small className="pb-sub">{info.sub}</small>
      </div>
      <Controls loading={loading} playing={playing} />
      <div className="pb-progress">
        <PositionClock
          idle={song === null}
          startMs={song?.segment_start_ms || 0}
          lengthMs={length}
        />
        <WaveProgress song={song} peaks={peaks} onSeek={onSeek} />
        <span className="pb-time">{formatLength(length)}</span>
      </div>
      <Volume />
      <button
        type="button"
        className={"pb-btn pb-upnext-toggle" + (upNextOpen ? " active" : "")}
        title="接下来播放"
        onClick={() => setUpNextOpen((open) => !open)}
      >
        <IconList />
      </button>
      <button
        type="button"
        className="pb-loop"
        disabled={locked || !playlist}
        title={loopModeTooltip(song)}
        onClick={() => {
          if (playlist)
            void updatePlaylist(playlist.id, { loop_mode: nextLoopMode(playlist.loop_mode) });
        }}
      >
        {loopModeLabel(playlist?.loop_mode, song)}
      </button>
      {upNextOpen && <UpNext onClose={closeUpNext} />}
    </footer>
  );
}
