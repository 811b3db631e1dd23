// The workbench's global search: pages, songs, bookings and scripts, chosen with the keys or
// the pointer.
import { useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { closeOnBackdropPress } from "../dialogs/backdropPress";
import { IconBook, IconCalendar, IconMusic, IconPlay } from "../icons";
import { useAppStore } from "../store/appStore";
import {
  eventIndex,
  paletteItems,
  scriptIndex,
  songIndex,
  type PaletteGroup,
  type PaletteItem,
} from "./paletteItems";
import "./palette.css";

const GROUP_ICONS: Record<PaletteGroup, typeof IconPlay> = {
  页面: IconPlay,
  音乐: IconMusic,
  档期: IconCalendar,
  台词: IconBook,
};

function run(item: PaletteItem): void {
  const s = useAppStore.getState();
  const target = item.target;
  switch (target.kind) {
    case "page":
      s.setView(target.view);
      break;
    case "song":
      s.setActivePlaylist(target.song.playlist_id);
      void s.playSong(target.song);
      break;
    case "event":
      s.openEvent(target.eventId);
      break;
    case "script":
      s.setView("stage");
      break;
  }
}

function PaletteCard(props: { onClose: () => void }) {
  const songs = useAppStore((s) => s.songs);
  const events = useAppStore((s) => s.events);
  const scripts = useAppStore((s) => s.scripts);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const list = useRef<HTMLDivElement>(null);

  const songsIndexed = useMemo(() => songIndex(songs), [songs]);
  const eventsIndexed = useMemo(() => eventIndex(events), [events]);
  const scriptsIndexed = useMemo(() => scriptIndex(scripts), [scripts]);
  const index = useMemo(
    () => ({ songs: songsIndexed, events: eventsIndexed, scripts: scriptsIndexed }),
    [songsIndexed, eventsIndexed, scriptsIndexed],
  );
  // The field follows every key at once; the list follows when the page has time for it.
  const listed = useDeferredValue(query);
  const items = useMemo(() => paletteItems(index, listed), [index, listed]);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${selected}"]`)?.scrollIntoView({ block: "nearest" });
  }, [selected, items]);

  function choose(item: PaletteItem | undefined) {
    if (!item) return;
    run(item);
    props.onClose();
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        setSelected((i) => Math.min(i + 1, Math.max(items.length - 1, 0)));
        break;
      case "ArrowUp":
        event.preventDefault();
        setSelected((i) => Math.max(i - 1, 0));
        break;
      case "Enter":
        event.preventDefault();
        // Enter right after a key chooses from what the query finds, not from a list behind it.
        choose((listed === query ? items : paletteItems(index, query))[selected]);
        break;
      case "Escape":
        event.preventDefault();
        props.onClose();
        break;
    }
  }

  return (
    <div className="palette-backdrop" {...closeOnBackdropPress(props.onClose)}>
      <div className="palette-card" role="dialog">
        <div className="field-slot">
          <input
            className="palette-input"
            autoFocus
            placeholder="搜索音乐、档期、台词，或输入页面名跳转…"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="palette-list" ref={list}>
          {items.length === 0 ? (
            <p className="palette-empty">没有匹配「{listed}」的结果</p>
          ) : (
            items.map((item, index) => {
              const Icon = GROUP_ICONS[item.group];
              const heading = index === 0 || items[index - 1].group !== item.group;
              return (
                <div key={item.id}>
                  {heading && <div className="palette-group">{item.group}</div>}
                  <div
                    className={"palette-row" + (index === selected ? " selected" : "")}
                    data-index={index}
                    onMouseMove={() => setSelected(index)}
                    onClick={() => choose(item)}
                  >
                    <Icon width={15} height={15} />
                    <span className="palette-title">{item.title}</span>
                    {item.sub && <small className="palette-sub">{item.sub}</small>}
                  </div>
                </div>
              );
            })
          )}
        </div>
        <div className="palette-foot">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd> 选择
          </span>
          <span>
            <kbd>↵</kbd> 执行
          </span>
          <span>
            <kbd>Esc</kbd> 关闭
          </span>
        </div>
      </div>
    </div>
  );
}

/** Mounted afresh each time it opens, so the search starts empty with the first entry selected. */
export function CommandPalette(props: { open: boolean; onClose: () => void }) {
  if (!props.open) return null;
  return <PaletteCard onClose={props.onClose} />;
}
