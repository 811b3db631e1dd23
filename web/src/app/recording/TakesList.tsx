// The saved takes: play, link to an event, rename, export and delete.
import { memo } from "react";
import { formatTime } from "../../audio/timeText";
import type { Recording } from "../../data/records";
import { IconPlay, IconStop } from "../icons";
import { useAppStore } from "../store/appStore";
import { eventLabel, takeDetails } from "./takeDetails";

export interface TakeActions {
  play: (take: Recording) => void;
  seek: (sec: number) => void;
  link: (take: Recording, eventId: string | null) => void;
  rename: (take: Recording) => void;
  download: (take: Recording) => void;
  remove: (take: Recording) => void;
}

/** Where the take now playing is, and a slider to go anywhere in it. */
function SeekBar(props: { take: Recording; position: number; onSeek: (sec: number) => void }) {
  const { take, position } = props;
  return (
    <label className="rec-seek">
      <input
        type="range"
        aria-label="播放位置"
        min={0}
        max={Math.max(1, Math.floor(take.duration))}
        step={1}
        value={Math.floor(position)}
        onChange={(e) => props.onSeek(Number(e.target.value))}
      />
      <span>
        {formatTime(position, false)} / {formatTime(take.duration, false)}
      </span>
    </label>
  );
}

function TakeRow(props: {
  take: Recording;
  playing: boolean;
  position: number;
  actions: TakeActions;
}) {
  const { take, actions } = props;
  const events = useAppStore((s) => s.events);
  const openEvent = useAppStore((s) => s.openEvent);
  const live = events.filter((e) => !e.deleted_at);
  const linked = live.some((e) => e.id === take.event_id) ? take.event_id! : "";
  return (
    <li className="rec-take">
      <button
        type="button"
        className="btn rec-play"
        aria-label={props.playing ? "停止" : "播放"}
        onClick={() => actions.play(take)}
      >
        {props.playing ? <IconStop width={14} height={14} /> : <IconPlay width={14} height={14} />}
      </button>
      <div className="rec-take-text">
        <b className="rec-take-name">{take.name}</b>
        <small>{takeDetails(take)}</small>
        {props.playing && <SeekBar take={take} position={props.position} onSeek={actions.seek} />}
      </div>
      <select
        className="input rec-event"
        value={linked}
        onChange={(e) => actions.link(take, e.target.value || null)}
      >
        <option value="">关联档期…</option>
        {live.map((e) => (
          <option key={e.id} value={e.id}>
            {eventLabel(e)}
          </option>
        ))}
      </select>
      {take.event_id && (
        <button
          type="button"
          className="btn small"
          title="打开关联档期"
          onClick={() => openEvent(take.event_id!)}
        >
          档
        </button>
      )}
      <button type="button" className="btn small" onClick={() => actions.rename(take)}>
        改名
      </button>
      <button type="button" className="btn small" onClick={() => actions.download(take)}>
        下载
      </button>
      <button type="button" className="btn small danger" onClick={() => actions.remove(take)}>
        删除
      </button>
    </li>
  );
}

export const TakesList = memo(function TakesList(props: {
  takes: Recording[];
  loadError: string | null;
  playingId: string | null;
  position: number;
  actions: TakeActions;
}) {
  return (
    <section className="card rec-list">
      <b>录音文件（{props.takes.length}）</b>
      {props.loadError && <p className="warn-banner">{props.loadError}</p>}
      {props.takes.length === 0 ? (
        <p className="rec-empty">暂无录音。开始第一场录制后，文件保存在本机，不上传服务器。</p>
      ) : (
        <ul className="rec-takes">
          {props.takes.map((take) => (
            <TakeRow
              key={take.id}
              take={take}
              playing={props.playingId === take.id}
              position={props.position}
              actions={props.actions}
            />
          ))}
        </ul>
      )}
    </section>
  );
});
