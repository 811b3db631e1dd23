// The sheet of one booking: its facts, the way to the editor and the views used on the day,
// and its attachments.
import type { WeddingEvent } from "../../data/records";
import { IconChevronLeft, IconHeart, IconMapPin, IconPhone, IconPlay } from "../icons";
import { useAppStore } from "../store/appStore";
import { SessionChip, StatusChip } from "./EventChips";
import { EventAttachments } from "./EventAttachments";
import "./schedule.css";

const QUICK_ENTRIES = [
  { label: "现场执行", sub: "流程·音乐·台词", view: "stage" },
  { label: "音乐歌单", sub: "播放与管理", view: "music" },
  { label: "台词备稿", sub: "AI 辅助创作", view: "stage" },
  { label: "控台录音", sub: "现场录制", view: "recording" },
];

function CoupleCard(props: { event: WeddingEvent }) {
  const { event } = props;
  const custom = Object.entries(event.custom_fields ?? {}).filter(([, value]) => value);
  const fee = typeof event.fee_amount === "number" && event.fee_amount > 0 ? event.fee_amount : 0;
  return (
    <section className="card detail-couple">
      <h3 className="schedule-card-title">新人信息</h3>
      <div className="detail-names">
        <div>
          <small>新郎</small>
          <b>{event.groom_name || "—"}</b>
        </div>
        <IconHeart className="detail-heart" width={18} height={18} />
        <div>
          <small>新娘</small>
          <b>{event.bride_name || "—"}</b>
        </div>
      </div>
      {custom.map(([label, value]) => (
        <div key={label} className="detail-line">
          <span>{label}</span>
          <span>{value}</span>
        </div>
      ))}
      {fee > 0 && (
        <div className="detail-line">
          <span>服务费</span>
          <span>¥ {fee.toLocaleString()}</span>
        </div>
      )}
      {event.notes && <div className="detail-notes">{event.notes}</div>}
    </section>
  );
}

export function EventDetailView() {
  const event = useAppStore((s) => s.events.find((e) => e.id === s.activeEventId && !e.deleted_at));
  const setView = useAppStore((s) => s.setView);
  const openEventEditor = useAppStore((s) => s.openEventEditor);
  const notify = useAppStore((s) => s.notify);

  if (!event) {
    return (
      <section className="event-detail" data-view="event">
        <div className="card detail-missing">
          <p>档期不存在或已删除</p>
          <button type="button" className="btn" onClick={() => setView("schedule")}>
            返回档期管理
          </button>
        </div>
      </section>
    );
  }

  return (
    <section className="event-detail" data-view="event">
      <div className="detail-bar">
        <button type="button" className="btn" onClick={() => setView("schedule")}>
          <IconChevronLeft width={15} height={15} />
          返回
        </button>
        <span className="spacer" />
        <button type="button" className="btn" onClick={() => openEventEditor(event.id)}>
          编辑档期
        </button>
        <SessionChip sessionType={event.session_type} />
        <StatusChip status={event.status} />
      </div>
      <section className="card detail-head">
        <div className="detail-date">
          <b>{event.event_date}</b>
          <small>{event.event_time ?? ""}</small>
        </div>
        <div className="detail-facts">
          <h2>{event.title}</h2>
          <div className="detail-fact">
            <IconMapPin width={15} height={15} />
            {event.venue_name || "场地待定"}
            {event.venue_address ? ` · ${event.venue_address}` : ""}
          </div>
          {event.contact_phone && (
            <div className="detail-fact">
              <IconPhone width={15} height={15} />
              {event.contact_phone}
            </div>
          )}
        </div>
        <button type="button" className="btn primary" onClick={() => setView("stage")}>
          <IconPlay width={15} height={15} />
          开始主持
        </button>
      </section>
      <div className="detail-cards">
        <CoupleCard event={event} />
        <section className="card detail-quick">
          <h3 className="schedule-card-title">快捷入口</h3>
          <div className="detail-quick-grid">
            {QUICK_ENTRIES.map((entry) => (
              <button
                type="button"
                key={entry.label}
                className="detail-quick-entry"
                onClick={() => setView(entry.view)}
              >
                <b>{entry.label}</b>
                <small>{entry.sub}</small>
              </button>
            ))}
          </div>
        </section>
      </div>
      <EventAttachments eventId={event.id} notify={notify} />
    </section>
  );
}
