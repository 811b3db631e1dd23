// The host's calendar of bookings: the month grid, the upcoming list, the history with
// archiving, the event editor and the CSV export.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { WeddingEvent } from "../../data/records";
import { DialogStore } from "../dialogs/dialogStore";
import { IconPlus } from "../icons";
import { useAppStore } from "../store/appStore";
import { todayStr } from "../store/todayStr";
import {
  activeEvents,
  clashDays,
  eventsByDay,
  historyEvents,
  upcomingEvents,
  visibleEvents,
} from "./calendar";
import { EventEditorDialog } from "./EventEditorDialog";
import { HistoryCard, type HistoryActions } from "./HistoryCard";
import { MonthCalendar } from "./MonthCalendar";
import { errorMessage } from "../../lib/errorMessage";
import { savedNotice, saveTextOutcome } from "../../lib/fileSave";
import { scheduleCsv } from "./scheduleCsv";
import { UpcomingList } from "./UpcomingList";
import "./schedule.css";

const UPCOMING_SHOWN = 6;

function firstOfMonth(date: Date, offset = 0): Date {
  return new Date(date.getFullYear(), date.getMonth() + offset, 1);
}

function useScheduleLists(events: WeddingEvent[]) {
  return useMemo(() => {
    const visible = visibleEvents(events);
    const active = activeEvents(visible);
    const byDay = eventsByDay(active);
    return {
      visible,
      byDay,
      clashes: clashDays(byDay),
      upcoming: upcomingEvents(active, todayStr()).slice(0, UPCOMING_SHOWN),
      history: historyEvents(visible),
      archivedCount: visible.filter((e) => e.archived_at).length,
    };
  }, [events]);
}

/** Runs a store write; a failure is shown and the lists are read again. */
async function guardedWrite(write: () => Promise<void>, failure: string): Promise<boolean> {
  try {
    await write();
    return true;
  } catch (error) {
    const store = useAppStore.getState();
    store.notify(`${failure}：${errorMessage(error)}`, "err");
    void store.reload();
    return false;
  }
}

function useHistoryActions(): HistoryActions {
  const openEvent = useAppStore((s) => s.openEvent);
  return useMemo(
    () => ({
      onOpen: openEvent,
      async onArchive(event) {
        const { updateEvent, notify } = useAppStore.getState();
        if (
          await guardedWrite(() => updateEvent(event.id, { archived_at: Date.now() }), "归档失败")
        )
          notify(`「${event.title}」已归档（仍可在此检索）`, "ok");
      },
      async onRestore(event) {
        const { updateEvent, notify } = useAppStore.getState();
        if (await guardedWrite(() => updateEvent(event.id, { archived_at: null }), "恢复失败"))
          notify(`「${event.title}」已恢复到主视图`, "ok");
      },
      async onDelete(event) {
        const confirmed = await DialogStore.getState().openConfirm({
          title: "删除档期",
          message: `删除档期「${event.title}」？删除后将无法恢复。`,
          confirmText: "删除",
          danger: true,
        });
        if (!confirmed) return;
        const { deleteEvent } = useAppStore.getState();
        await guardedWrite(() => deleteEvent(event.id), "删除失败");
      },
    }),
    [openEvent],
  );
}

async function exportCsv(events: WeddingEvent[]): Promise<void> {
  const { text, count } = scheduleCsv(events);
  const { notify } = useAppStore.getState();
  try {
    const name = `档期表-${todayStr()}.csv`;
    const outcome = await saveTextOutcome(name, text, ["csv"]);
    if (outcome.answer === "canceled") return;
    const notice = savedNotice(outcome, name, `已导出 ${count} 条档期（CSV，Excel 可直接打开）`);
    notify(notice.text, notice.kind);
  } catch (error) {
    notify(`导出失败：${errorMessage(error)}`, "err");
  }
}

type Selection = { day: string } | { eventId: string } | null;

export function ScheduleView() {
  const events = useAppStore((s) => s.events);
  const editingEventId = useAppStore((s) => s.editingEventId);
  const openEvent = useAppStore((s) => s.openEvent);
  const createEvent = useAppStore((s) => s.createEvent);
  const updateEvent = useAppStore((s) => s.updateEvent);
  const deleteEvent = useAppStore((s) => s.deleteEvent);
  const [month, setMonth] = useState(() => firstOfMonth(new Date()));
  const [selection, setSelection] = useState<Selection>(null);
  const [creating, setCreating] = useState(false);
  const lists = useScheduleLists(events);
  const historyActions = useHistoryActions();
  const today = todayStr();

  useEffect(() => {
    if (editingEventId === null) return;
    if (lists.visible.some((e) => e.id === editingEventId)) {
      setCreating(false);
      setSelection({ eventId: editingEventId });
    }
    useAppStore.setState({ editingEventId: null });
  }, [editingEventId, lists.visible]);

  const onNewOnDay = useCallback((day: string) => {
    setSelection({ day });
    setCreating(true);
  }, []);

  const editedId = selection && "eventId" in selection ? selection.eventId : null;
  const editorOpen =
    creating || (editedId !== null && lists.visible.some((e) => e.id === editedId));
  const closeEditor = () => {
    setCreating(false);
    setSelection(null);
  };

  return (
    <section className="schedule-view" data-view="schedule">
      <div className="schedule-header">
        <button type="button" className="btn" onClick={() => setMonth((m) => firstOfMonth(m, -1))}>
          ‹
        </button>
        <h2 className="schedule-month">
          {month.getFullYear()} 年 {month.getMonth() + 1} 月
        </h2>
        <button type="button" className="btn" onClick={() => setMonth((m) => firstOfMonth(m, 1))}>
          ›
        </button>
        <button type="button" className="btn" onClick={() => setMonth(firstOfMonth(new Date()))}>
          回到本月
        </button>
        <span className="spacer" />
        <button type="button" className="btn" onClick={() => void exportCsv(events)}>
          导出 CSV
        </button>
        <button
          type="button"
          className="btn primary"
          onClick={() => {
            setSelection(null);
            setCreating(true);
          }}
        >
          <IconPlus width={15} height={15} />
          新建档期
        </button>
      </div>
      <div className="schedule-main">
        <section className="card calendar">
          <MonthCalendar
            month={month}
            today={today}
            byDay={lists.byDay}
            clashes={lists.clashes}
            onOpenEvent={openEvent}
            onNewOnDay={onNewOnDay}
          />
        </section>
        <UpcomingList events={lists.upcoming} onOpen={openEvent} />
      </div>
      <HistoryCard
        history={lists.history}
        archivedCount={lists.archivedCount}
        actions={historyActions}
      />
      {editorOpen && (
        <EventEditorDialog
          key={editedId ?? "new"}
          eventId={editedId}
          defaultDate={selection && "day" in selection ? selection.day : undefined}
          onClose={closeEditor}
          create={createEvent}
          update={updateEvent}
          remove={deleteEvent}
        />
      )}
    </section>
  );
}
