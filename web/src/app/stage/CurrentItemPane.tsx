// The centre column: the current item's card with its song, the next item and the memo.
import { useState } from "react";
import type { RundownItem, Song } from "../../data/records";
import { IconMusic, IconPause, IconPlay } from "../icons";
import { useAppStore } from "../store/appStore";
import { FontSizeButtons } from "./FontSizeButtons";
import { MEMO_FONT, useFontSize } from "./fontSizes";
import { SongPicker } from "./SongPicker";

export interface CurrentItemPaneProps {
  current: RundownItem | null;
  next: RundownItem | null;
  editMode: boolean;
  linkedSong: Song | null;
  memo: string;
  memoSaving: boolean;
  onMemo(text: string): void;
}

function SongBox({
  item,
  song,
  editMode,
}: {
  item: RundownItem;
  song: Song | null;
  editMode: boolean;
}) {
  const currentSongId = useAppStore((s) => s.currentSongId);
  const playing = useAppStore((s) => s.playing);
  const playSong = useAppStore((s) => s.playSong);
  const togglePlay = useAppStore((s) => s.togglePlay);
  const playlists = useAppStore((s) => s.playlists);
  const songs = useAppStore((s) => s.songs);
  const updateRundownItem = useAppStore((s) => s.updateRundownItem);
  const [picking, setPicking] = useState(false);
  const isCurrent = song !== null && song.id === currentSongId;
  const sounding = isCurrent && playing;

  return (
    <div className="stage-box stage-song">
      {song ? (
        <>
          <IconMusic width={22} height={22} className="stage-song-icon" />
          <div className="stage-song-text">
            <b className="stage-ellipsis">{song.title}</b>
            <span className="stage-muted">{song.artist || "未命名艺人"}</span>
          </div>
          <button
            type="button"
            className="btn primary stage-play"
            onClick={() => void (isCurrent ? togglePlay() : playSong(song))}
          >
            {sounding ? <IconPause width={18} /> : <IconPlay width={18} />}
            {sounding ? "暂停" : "播放"}
          </button>
        </>
      ) : (
        <span className="stage-muted">{editMode ? "本环节未配歌" : "本环节未关联音乐"}</span>
      )}
      {editMode && (
        <button type="button" className="btn" onClick={() => setPicking(true)}>
          <IconMusic width={15} />
          {song ? "换歌" : "选歌"}
        </button>
      )}
      {picking && (
        <SongPicker
          item={item}
          playlists={playlists}
          songs={songs}
          onLink={(songId) => void updateRundownItem(item.id, { linked_song_id: songId })}
          onClose={() => setPicking(false)}
        />
      )}
    </div>
  );
}

export function CurrentItemPane(p: CurrentItemPaneProps) {
  const [memoFont, stepMemoFont] = useFontSize(MEMO_FONT);
  const item = p.current;
  if (!item) {
    return (
      <div className="stage-col stage-centre stage-idle">
        <IconPlay width={56} height={56} />
        <b>{p.editMode ? "在左侧选择（或新增）环节" : "点击左侧环节开始执行"}</b>
        <span className="stage-muted">
          {p.editMode ? "选中环节后可为它配歌、写台词" : "选中环节后，关联音乐会自动就绪"}
        </span>
      </div>
    );
  }
  return (
    <div className="stage-col stage-centre">
      <div className="stage-now">当前环节 · {item.plan_time ?? ""}</div>
      <h2 className="stage-current-title">{item.title}</h2>
      {item.owner && <div className="stage-owner">负责人：{item.owner}</div>}
      <SongBox item={item} song={p.linkedSong} editMode={p.editMode} />
      {!p.editMode && p.next && (
        <div className="stage-box stage-next">
          <span className="stage-muted">下一环节</span>
          <b>{p.next.title}</b>
          {p.next.plan_time && <span className="stage-muted">计划 {p.next.plan_time}</span>}
        </div>
      )}
      <div className="stage-box stage-memo">
        <div className="stage-box-head">
          <span>✎ 环节备忘录</span>
          {p.memoSaving && <span className="stage-muted">保存中…</span>}
          <span className="stage-gap" />
          <FontSizeButtons onStep={stepMemoFont} />
        </div>
        <textarea
          className="input stage-memo-field"
          style={{ fontSize: memoFont }}
          value={p.memo}
          placeholder="记点现场要提醒自己的事，例如「确认戒指在伴郎处」「提前跟灯光师打招呼」，自动保存…"
          onChange={(e) => p.onMemo(e.target.value)}
        />
      </div>
    </div>
  );
}
