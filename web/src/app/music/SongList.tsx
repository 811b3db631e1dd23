// The shown songs as cards or rows; only the visible ones exist, so thousands scroll smoothly.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Song } from "../../data/records";
import { SongCard, SongRow, type SongItemProps } from "./SongItems";

const ROW_HEIGHT = 58;
// A short window's rows put title and details on one line (music.css, the same query).
const COMPACT_ROW_HEIGHT = 38;
const SHORT_WINDOW = "(max-height: 800px)";
const CARD_HEIGHT = 168;
const CARD_MIN_WIDTH = 210;
const GAP = 10;

type ItemCallbacks = Omit<
  SongItemProps,
  "song" | "position" | "current" | "dragging" | "dropTarget" | "uploading"
>;

export interface SongListProps extends ItemCallbacks {
  songs: Song[];
  cardMode: boolean;
  currentSongId: string | null;
  draggingId: string | null;
  overId: string | null;
  uploadingId: string | null;
}

function useWidth(element: React.RefObject<HTMLDivElement | null>): number {
  const [width, setWidth] = useState(800);
  useLayoutEffect(() => {
    const box = element.current;
    if (!box) return;
    const measure = () => setWidth(box.clientWidth || 800);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(box);
    return () => observer?.disconnect();
  }, [element]);
  return width;
}

function useShortWindow(): boolean {
  const query = () =>
    typeof window.matchMedia === "function" ? window.matchMedia(SHORT_WINDOW) : null;
  const [short, setShort] = useState(() => query()?.matches ?? false);
  useEffect(() => {
    const list = query();
    if (!list) return;
    const follow = () => setShort(list.matches);
    follow();
    list.addEventListener("change", follow);
    return () => list.removeEventListener("change", follow);
  }, []);
  return short;
}

export const SongList = memo(function SongList(props: SongListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const width = useWidth(scroller);
  const short = useShortWindow();
  const columns = props.cardMode
    ? Math.max(1, Math.floor((width + GAP) / (CARD_MIN_WIDTH + GAP)))
    : 1;
  const rowCount = Math.ceil(props.songs.length / columns);
  const rowHeight = props.cardMode ? CARD_HEIGHT + GAP : short ? COMPACT_ROW_HEIGHT : ROW_HEIGHT;
  const virtual = useVirtualizer({
    count: rowCount,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 4,
    initialRect: { width: 800, height: 600 },
    // Scrolling re-renders in React's own time, not inside every scroll event.
    useFlushSync: false,
  });
  // Rows laid out for one height are placed again when the window or the layout changes it.
  useLayoutEffect(() => virtual.measure(), [virtual, rowHeight]);

  // Each row gets only what it shows, so a new list or another current song re-renders just
  // the rows whose own props changed.
  const item = (song: Song, index: number) => {
    const current = song.id === props.currentSongId;
    const itemProps: SongItemProps = {
      // Only the current row shows playing, so a pause re-renders that row alone.
      playing: current && props.playing,
      locked: props.locked,
      showGrip: props.showGrip,
      onPlay: props.onPlay,
      onMenu: props.onMenu,
      onSettings: props.onSettings,
      onMove: props.onMove,
      onDelete: props.onDelete,
      onUpload: props.onUpload,
      onGripDown: props.onGripDown,
      song,
      position: index + 1,
      current,
      dragging: song.id === props.draggingId,
      dropTarget:
        props.draggingId !== null && song.id === props.overId && song.id !== props.draggingId,
      uploading: song.id === props.uploadingId,
    };
    return props.cardMode ? (
      <SongCard key={song.id} {...itemProps} />
    ) : (
      <SongRow key={song.id} {...itemProps} />
    );
  };

  return (
    <div className="song-scroller" ref={scroller}>
      <div className="song-space" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((row) => {
          const first = row.index * columns;
          const songs = props.songs.slice(first, first + columns);
          return (
            <div
              key={row.key}
              className={props.cardMode ? "song-card-row" : "song-list-row"}
              style={{
                transform: `translateY(${row.start}px)`,
                height: rowHeight,
                gridTemplateColumns: props.cardMode ? `repeat(${columns}, 1fr)` : undefined,
              }}
            >
              {songs.map((song, offset) => item(song, first + offset))}
            </div>
          );
        })}
      </div>
    </div>
  );
});
