// The recording view: format, live meters and the takes kept on this machine.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { LevelReport, RecorderConfig } from "../../audio/recorder/types";
import type { Recording } from "../../data/records";
import { IconWarning } from "../icons";
import { useAppStore } from "../store/appStore";
import { listRecordings } from "../store/recordingTakes";
import {
  knownDeviceLists,
  refreshDeviceLists,
  type DeviceLists,
} from "../../audio/recorder/deviceLists";
import { isDesktopShell } from "../../native/bridge";
import { engineErrorText } from "../../lib/engineErrorText";
import { latestOnly } from "../../lib/latestOnly";
import { FormatCard } from "./FormatCard";
import { LevelCard, type LevelCanvases } from "./LevelCard";
import { lowSpaceWarning } from "./lowSpace";
import { downloadTake, linkTake, removeTake, renameTake } from "./takeActions";
import { startPlayback, type TakePlayback } from "./takePlayback";
import { TakeSession, type TakeStatus } from "./takeSession";
import { TakesList } from "./TakesList";
import "./recording.css";

const FIGURES_MS = 250;
const LOW_SPACE_MS = 30_000;
const CLIP_SHOW_MS = 700;
const START_CONFIG: RecorderConfig = { sampleRate: 48000, bitDepth: 24, channels: 2 };

function useTakes() {
  const [takes, setTakes] = useState<Recording[]>([]);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [run] = useState(() => latestOnly<Recording[]>());
  const reload = useCallback(() => {
    run(
      listRecordings(),
      (rows) => {
        setTakes(rows);
        setLoadError(null);
      },
      (error) => setLoadError(`读取录音列表失败：${engineErrorText(error)}`),
    );
  }, [run]);
  useEffect(reload, [reload]);
  return { takes, loadError, reload };
}

const POSITION_MS = 500;

function usePlayer(notify: (text: string, kind: "ok" | "warn" | "err") => void) {
  const playback = useRef<TakePlayback | null>(null);
  const [playingId, setPlayingId] = useState<string | null>(null);
  const [position, setPosition] = useState(0);
  const end = useCallback(() => {
    playback.current?.close();
    playback.current = null;
    setPlayingId(null);
  }, []);
  const play = useCallback(
    (take: Recording) => {
      const same = playingId === take.id;
      end();
      if (same) return;
      const started = startPlayback(take);
      if (!started) {
        notify("无法播放：录音文件不可用", "err");
        return;
      }
      started.onEnded = () => {
        if (playback.current === started) end();
      };
      playback.current = started;
      setPosition(0);
      setPlayingId(take.id);
    },
    [playingId, end, notify],
  );
  const seek = useCallback((sec: number) => {
    playback.current?.seek(sec);
    setPosition(sec);
  }, []);
  useEffect(() => {
    if (!playingId) return;
    const timer = window.setInterval(
      () => setPosition(playback.current?.position ?? 0),
      POSITION_MS,
    );
    return () => window.clearInterval(timer);
  }, [playingId]);
  return { playingId, position, play, seek };
}

function LowSpaceBanner(props: { freeGb: number }) {
  return (
    <div className="warn-banner rec-low-space" role="alert">
      <IconWarning width={17} height={17} />
      磁盘剩余空间不足（约 {props.freeGb.toFixed(1)}GB，低于 2GB
      预警线）。长时间录制可能中途失败，请先清理空间或导出已有录音。
    </div>
  );
}

export function RecordingView() {
  const notify = useAppStore((s) => s.notify);
  const [config, setConfig] = useState<RecorderConfig>(START_CONFIG);
  const [status, setStatus] = useState<TakeStatus>("idle");
  const [figures, setFigures] = useState({ elapsed: 0, bytes: 0 });
  const [clip, setClip] = useState(false);
  const [droppedSec, setDroppedSec] = useState(0);
  const [endedReason, setEndedReason] = useState<string | null>(null);
  const [lowSpace, setLowSpace] = useState<{ freeGb: number } | null>(null);
  const [devices, setDevices] = useState<DeviceLists>(knownDeviceLists);
  const canvases = useRef<LevelCanvases>(null);
  const { takes, loadError, reload } = useTakes();
  const { playingId, position, play, seek } = usePlayer(notify);

  const refreshDevices = useCallback(() => {
    void refreshDeviceLists().then(setDevices);
  }, []);

  const session = useRef<TakeSession | null>(null);

  useEffect(() => {
    const take = new TakeSession({
      notify: (text, kind) => useAppStore.getState().notify(text, kind),
      onStatus: setStatus,
      onLevel: (report: LevelReport) => {
        canvases.current?.draw(report);
        if (report.clip) {
          setClip(true);
          window.setTimeout(() => setClip(false), CLIP_SHOW_MS);
        }
      },
      onDeviceLost: refreshDevices,
      onDropped: setDroppedSec,
      onEnded: setEndedReason,
      onSaved: () => {
        setFigures({ elapsed: 0, bytes: 0 });
        reload();
      },
    });
    session.current = take;
    refreshDevices();
    const media = navigator.mediaDevices;
    media?.addEventListener?.("devicechange", refreshDevices);
    const checkSpace = () =>
      void lowSpaceWarning().then((w) => {
        if (w !== undefined) setLowSpace(w);
      });
    checkSpace();
    const spaceTimer = window.setInterval(checkSpace, LOW_SPACE_MS);
    return () => {
      media?.removeEventListener?.("devicechange", refreshDevices);
      window.clearInterval(spaceTimer);
      take.dispose();
      session.current = null;
    };
  }, [refreshDevices, reload]);

  useEffect(() => {
    if (status !== "recording") return;
    const timer = window.setInterval(() => {
      const recorder = session.current?.current;
      if (recorder) setFigures({ elapsed: recorder.durationSec, bytes: recorder.bytes });
    }, FIGURES_MS);
    return () => window.clearInterval(timer);
  }, [status]);

  // Kept from render to render: the take's figures change four times a second, and the list
  // (each row with its event choices) need not be drawn again for them.
  const takeActions = useMemo(
    () => ({
      play,
      seek,
      link: (take: Recording, eventId: string | null) =>
        void linkTake(take, eventId, reload, notify),
      rename: (take: Recording) => void renameTake(take, reload, notify),
      download: (take: Recording) => void downloadTake(take, notify),
      remove: (take: Recording) => void removeTake(take, reload, notify),
    }),
    [play, seek, reload, notify],
  );

  return (
    // Space on a focused control here presses it: it must never start the music mid-take.
    <section className="rec-view" data-view="recording" data-own-space="">
      <div className="rec-column">
        {lowSpace && <LowSpaceBanner freeGb={lowSpace.freeGb} />}
        {endedReason && (
          <div className="warn-banner rec-ended" role="alert">
            <IconWarning width={17} height={17} /> {endedReason}
          </div>
        )}
        <FormatCard
          config={config}
          devices={devices}
          disabled={status !== "idle"}
          deviceFormat={isDesktopShell}
          onChange={setConfig}
        />
        <LevelCard
          ref={canvases}
          status={status}
          clip={clip}
          droppedSec={droppedSec}
          elapsed={figures.elapsed}
          bytes={figures.bytes}
          bitDepth={config.bitDepth}
          onStart={() => {
            setFigures({ elapsed: 0, bytes: 0 });
            setDroppedSec(0);
            setEndedReason(null);
            void session.current?.start(config);
          }}
          onPause={() => session.current?.pause()}
          onResume={() => session.current?.resume()}
          onStop={() => void session.current?.stopAndSave()}
        />
        <TakesList
          takes={takes}
          loadError={loadError}
          playingId={playingId}
          position={position}
          actions={takeActions}
        />
      </div>
    </section>
  );
}
