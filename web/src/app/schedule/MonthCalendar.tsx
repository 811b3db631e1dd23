// One month as six weeks of day cells, each listing its first three events and marking clashes.
import { memo, useMemo } from "react";
import type { WeddingEvent } from "../../data/records";
import { dateKey, monthGrid } from "./calendar";
import { sessionChip } from "./eventLabels";

const WEEKDAYS = ["日", "一", "二", "三", "四", "五", "六"];
const SHOWN_PER_DAY = 3;

interface MonthCalendarProps {
  month: Date;
  today: string;
  byDay: Map<string, WeddingEvent[]>;
  clashes: Set<string>;
  onOpenEvent: (id: string) => void;
  onNewOnDay: (day: string) => void;
}

function DayEntry(props: { event: WeddingEvent; onOpen: (id: string) => void }) {
  const { event } = props;
  const slot = sessionChip(event.session_type).label;
  return (
    <button
      type="button"
      className={"cal-entry " + event.status}
      title={`${event.title} · ${slot}`}
      onClick={(e) => {
        e.stopPropagation();
        props.onOpen(event.id);
      }}
    >
      <small>{slot.slice(0, 1)}</small>
      {event.title}
    </button>
  );
}

export const MonthCalendar = memo(function MonthCalendar(props: MonthCalendarProps) {
  const cells = useMemo(() => monthGrid(props.month), [props.month]);
  return (
    <div className="cal-grid">
      {WEEKDAYS.map((day) => (
        <div key={day} className="cal-weekday">
          {day}
        </div>
      ))}
      {/* Keyed by position, so a month switch updates the 42 cells in place. */}
      {cells.map((cell, position) => {
        const key = dateKey(cell.date);
        const group = props.byDay.get(key) ?? [];
        const clash = props.clashes.has(key);
        const classes = ["cal-cell"];
        if (cell.out) classes.push("out");
        if (key === props.today) classes.push("today");
        if (clash) classes.push("clash");
        return (
          <div
            key={position}
            className={classes.join(" ")}
            data-date={key}
            onClick={() => {
              if (!cell.out) props.onNewOnDay(key);
            }}
          >
            <div className="cal-day">
              <span>{cell.date.getDate()}</span>
              {clash && (
                <span className="chip err cal-clash" title="同日多场，注意行程">
                  撞档
                </span>
              )}
            </div>
            {group.slice(0, SHOWN_PER_DAY).map((event) => (
              <DayEntry key={event.id} event={event} onOpen={props.onOpenEvent} />
            ))}
            {group.length > SHOWN_PER_DAY && (
              <small className="cal-more">+{group.length - SHOWN_PER_DAY} 场</small>
            )}
          </div>
        );
      })}
    </div>
  );
});
