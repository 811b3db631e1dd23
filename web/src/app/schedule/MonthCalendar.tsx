// One month as six weeks of day cells, each listing its first three events and marking clashes.
import { memo, useCallback, useEffect, useMemo, useState } from "react";
import type { WeddingEvent } from "../../data/records";
import { dateKey, monthGrid } from "./calendar";
import { useInWindow } from "../placeInWindow";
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

interface HiddenAt {
  day: string;
  x: number;
  y: number;
}

/** The bookings of a day beyond the three its cell lists, floating below its "+n 场". */
function HiddenEntries(props: {
  at: HiddenAt;
  events: WeddingEvent[];
  onOpen: (id: string) => void;
  onClose: () => void;
}) {
  const { ref, place } = useInWindow<HTMLDivElement>(props.at.x, props.at.y);
  const { onClose } = props;
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      if (!(event.target instanceof Node && ref.current?.contains(event.target))) onClose();
    };
    window.addEventListener("pointerdown", outside);
    return () => window.removeEventListener("pointerdown", outside);
  }, [ref, onClose]);
  return (
    <div
      className="cal-more-list"
      role="menu"
      data-date={props.at.day}
      ref={ref}
      style={place}
      onMouseLeave={props.onClose}
    >
      {props.events.map((event) => (
        <DayEntry key={event.id} event={event} onOpen={props.onOpen} />
      ))}
    </div>
  );
}

export const MonthCalendar = memo(function MonthCalendar(props: MonthCalendarProps) {
  const cells = useMemo(() => monthGrid(props.month), [props.month]);
  const [hiddenAt, setHiddenAt] = useState<HiddenAt | null>(null);
  const closeHidden = useCallback(() => setHiddenAt(null), []);
  const hidden = hiddenAt ? (props.byDay.get(hiddenAt.day) ?? []).slice(SHOWN_PER_DAY) : [];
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
              <button
                type="button"
                className="cal-more"
                onClick={(e) => {
                  // The day's other bookings, not a new one on that day.
                  e.stopPropagation();
                  const box = e.currentTarget.getBoundingClientRect();
                  setHiddenAt({ day: key, x: box.left, y: box.bottom });
                }}
              >
                +{group.length - SHOWN_PER_DAY} 场
              </button>
            )}
          </div>
        );
      })}
      {hiddenAt && hidden.length > 0 && (
        <HiddenEntries
          at={hiddenAt}
          events={hidden}
          onOpen={props.onOpenEvent}
          onClose={closeHidden}
        />
      )}
    </div>
  );
});
