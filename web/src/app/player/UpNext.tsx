// The up-next popover: every song of the active playlist, the current one marked.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef } from "react";
import { useShallow } from "zustand/react/shallow";
import type { Song } from "../../data/records";
import { IconPlay } from "../icons";
import { activeSongs, useAppStore } from "../store/appStore";

const ROW_HEIGHT = 34;

// Only the visible rows exist, so a playlist of thousands opens at once.
function SongRows(props: {
  songs: Song[];
  currentSongId: string | null;
  onPick: (s: Song) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: props.songs.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    initialRect: { width: 320, height: 320 },
  });
  return (
    <div className="pb-upnext-list" ref={scroller}>
      <div style={{ position: "relative", height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((row) => {
          const song = props.songs[row.index];
          const current = song.id === props.currentSongId;
          return (
            <button
              type="button"
              key={song.id}
              className={"pb-upnext-row" + (current ? " current" : "")}
              style={{ position: "absolute", top: row.start, height: ROW_HEIGHT }}
              onClick={() => props.onPick(song)}
            >
              <span className="pb-upnext-mark">
                {current && <IconPlay width={12} height={12} />}
              </span>
              <span className="pb-upnext-title">{song.title}</span>
              <span className="pb-upnext-artist">{song.artist || "—"}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function UpNext(props: { onClose: () => void }) {
  const songs = useAppStore(useShallow(activeSongs));
  const name = useAppStore(
    (s) => s.playlists.find((p) => p.id === s.activePlaylistId)?.name ?? "歌单",
  );
  const currentSongId = useAppStore((s) => s.currentSongId);
  const playSong = useAppStore((s) => s.playSong);
  const panel = useRef<HTMLDivElement>(null);
  const { onClose } = props;

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (panel.current?.contains(target)) return;
      if (target?.closest?.(".pb-upnext-toggle")) return;
      onClose();
    };
    window.addEventListener("mousedown", onMouseDown);
    return () => window.removeEventListener("mousedown", onMouseDown);
  }, [onClose]);

  return (
    <div className="pb-upnext" ref={panel} role="dialog" aria-label="接下来播放">
      <div className="pb-upnext-head">{name} · 接下来播放</div>
      {songs.length === 0 ? (
        <div className="pb-upnext-empty">当前歌单暂无曲目</div>
      ) : (
        <SongRows
          songs={songs}
          currentSongId={currentSongId}
          onPick={(song) => {
            void playSong(song);
            onClose();
          }}
        />
      )}
    </div>
  );
}
