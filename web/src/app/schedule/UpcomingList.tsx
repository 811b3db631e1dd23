// The next six bookings from today on.
import { memo } from "react";
import type { WeddingEvent } from "../../data/records";
import { IconCalendar } from "../icons";
import { SessionChip, StatusChip } from "./EventChips";

export const UpcomingList = memo(function UpcomingList(props: {
  events: WeddingEvent[];
  onOpen: (id: string) => void;
}) {
  return (
    <section className="card upcoming">
      <h3 className="schedule-card-title">即将到来</h3>
      {props.events.length === 0 ? (
        <p className="schedule-empty">暂无即将到来的档期</p>
      ) : (
        props.events.map((event) => (
          <button
            type="button"
            key={event.id}
            className="upcoming-item"
            onClick={() => props.onOpen(event.id)}
          >
            <div className="upcoming-head">
              <b>{event.title}</b>
              <SessionChip sessionType={event.session_type} />
              <StatusChip status={event.status} />
            </div>
            <small className="upcoming-meta">
              <IconCalendar width={13} height={13} />
              {event.event_date} {event.event_time} · {event.venue_name || "场地待定"}
            </small>
          </button>
        ))
      )}
    </section>
  );
});
