// Finished, cancelled and archived bookings: a collapsible, searchable list with archiving and
// deletion. Ten years of bookings can be listed, so only the visible rows are drawn.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useDeferredValue, useMemo, useRef, useState } from "react";
import type { WeddingEvent } from "../../data/records";
import { IconChevronDown, IconChevronUp, IconTrash } from "../icons";
import { searchHistory } from "./calendar";
import { StatusChip } from "./EventChips";

const ROW_HEIGHT = 62;
const LIST_HEIGHT = 360;

export interface HistoryActions {
  onOpen: (id: string) => void;
  onArchive: (event: WeddingEvent) => void;
  onRestore: (event: WeddingEvent) => void;
  onDelete: (event: WeddingEvent) => void;
}

const HistoryRow = memo(function HistoryRow(props: {
  event: WeddingEvent;
  actions: HistoryActions;
}) {
  const { event, actions } = props;
  const names = [event.groom_name, event.bride_name].filter(Boolean).join(" & ");
  return (
    <div className={"history-row" + (event.archived_at ? " archived" : "")}>
      <div className="history-text" onClick={() => actions.onOpen(event.id)}>
        <div className="history-title">
          <b>{event.title}</b>
          <StatusChip status={event.status} />
          {event.archived_at && <span className="chip gray">已归档</span>}
        </div>
        <small>
          {event.event_date}
          {event.event_time ? ` ${event.event_time}` : ""} · {event.venue_name || "场地待定"}
          {names ? ` · ${names}` : ""}
        </small>
      </div>
      {event.archived_at ? (
        <button type="button" className="btn" onClick={() => actions.onRestore(event)}>
          恢复
        </button>
      ) : (
        <button type="button" className="btn" onClick={() => actions.onArchive(event)}>
          归档
        </button>
      )}
      <button
        type="button"
        className="btn icon-btn"
        title="删除档期（删除后将无法恢复）"
        aria-label="删除档期"
        onClick={() => actions.onDelete(event)}
      >
        <IconTrash width={15} height={15} />
      </button>
    </div>
  );
});

function HistoryList(props: { events: WeddingEvent[]; actions: HistoryActions }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: props.events.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    initialRect: { width: 600, height: LIST_HEIGHT },
    overscan: 6,
  });
  return (
    <div ref={scroller} className="history-list" style={{ maxHeight: LIST_HEIGHT }}>
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={props.events[item.index].id}
            className="history-slot"
            style={{ transform: `translateY(${item.start}px)`, height: ROW_HEIGHT }}
          >
            <HistoryRow event={props.events[item.index]} actions={props.actions} />
          </div>
        ))}
      </div>
    </div>
  );
}

export const HistoryCard = memo(function HistoryCard(props: {
  history: WeddingEvent[];
  archivedCount: number;
  actions: HistoryActions;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  // The field follows every key at once; the list filters when the page has time for it.
  const listedSearch = useDeferredValue(search);
  const shown = useMemo(
    () => searchHistory(props.history, listedSearch),
    [props.history, listedSearch],
  );
  return (
    <section className="card history">
      <button type="button" className="history-head" onClick={() => setOpen((o) => !o)}>
        <b>历史与归档</b>
        {props.archivedCount > 0 && (
          <span className="history-archived">（已归档 {props.archivedCount} 场）</span>
        )}
        <span className="spacer" />
        {open ? "收起" : "展开"}
        {open ? (
          <IconChevronUp width={15} height={15} />
        ) : (
          <IconChevronDown width={15} height={15} />
        )}
      </button>
      {open && (
        <>
          <input
            className="input history-search"
            placeholder="搜索：新人姓名 / 场地 / 标题（归档后仍可检索）"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {shown.length === 0 ? (
            <p className="schedule-empty">
              {listedSearch.trim() ? "无匹配结果" : "暂无历史档期（已完成的婚礼会出现在这里）"}
            </p>
          ) : (
            <HistoryList events={shown} actions={props.actions} />
          )}
        </>
      )}
    </section>
  );
});
