// The modal form that creates a booking or edits one, warning of other bookings on its day.
import { useMemo, useState } from "react";
import type { WeddingEvent } from "../../data/records";
import { closeOnBackdropPress } from "../dialogs/backdropPress";
import { errorMessage } from "../../lib/errorMessage";
import { DialogStore } from "../dialogs/dialogStore";
import { IconCalendar, IconTrash } from "../icons";
import { useAppStore } from "../store/appStore";
import {
  changedFields,
  CUSTOM_FIELD_KEYS,
  draftOf,
  newDraft,
  sameDayWarning,
  type EventDraft,
} from "./eventDraft";
import { EVENT_STATUS_LABELS, SESSION_TYPE_LABELS, type ChipLabel } from "./eventLabels";

type TextField = "title" | "venue_name" | "groom_name" | "bride_name" | "contact_phone";

export interface EventEditorProps {
  eventId: string | null;
  defaultDate?: string;
  onClose: () => void;
  create: (fields: Partial<WeddingEvent>) => Promise<void>;
  update: (id: string, patch: Partial<WeddingEvent> & Record<string, unknown>) => Promise<void>;
  remove: (id: string) => Promise<void>;
}

export function EventEditorDialog(props: EventEditorProps) {
  const events = useAppStore((s) => s.events);
  const notify = useAppStore((s) => s.notify);
  const [original] = useState<EventDraft>(() => {
    const stored = props.eventId ? events.find((e) => e.id === props.eventId) : undefined;
    return stored ? draftOf(stored) : newDraft(props.defaultDate);
  });
  const [draft, setDraft] = useState<EventDraft>(original);
  const [saving, setSaving] = useState(false);
  const editing = props.eventId !== null;
  const warning = useMemo(
    () => sameDayWarning(draft, events, props.eventId),
    [draft, events, props.eventId],
  );

  const setField = (key: keyof WeddingEvent, value: string) =>
    setDraft((d) => ({ ...d, [key]: value }));
  const setCustom = (key: string, value: string) =>
    setDraft((d) => ({ ...d, custom_fields: { ...d.custom_fields, [key]: value } }));

  async function save() {
    setSaving(true);
    try {
      if (props.eventId) {
        const stored = useAppStore.getState().events.find((e) => e.id === props.eventId);
        if (stored) await props.update(props.eventId, changedFields(original, draft, stored));
      } else {
        await props.create(draft);
      }
      props.onClose();
    } catch (error) {
      notify(`保存失败：${errorMessage(error)}`, "err");
      void useAppStore.getState().reload();
    } finally {
      setSaving(false);
    }
  }

  async function askRemove() {
    if (!props.eventId) return;
    const confirmed = await DialogStore.getState().openConfirm({
      title: "删除档期",
      message: `删除档期「${draft.title ?? ""}」？删除后将无法恢复。`,
      confirmText: "删除",
      danger: true,
    });
    if (!confirmed) return;
    const id = props.eventId;
    props.remove(id).catch((error: unknown) => {
      notify(`删除失败：${errorMessage(error)}`, "err");
      void useAppStore.getState().reload();
    });
    props.onClose();
  }

  const text = (label: string, key: TextField, placeholder?: string) => (
    <label className="dlg-field">
      <span className="dlg-label">{label}</span>
      <input
        className="input"
        value={draft[key] ?? ""}
        placeholder={placeholder}
        onChange={(e) => setField(key, e.target.value)}
      />
    </label>
  );

  const choice = (
    label: string,
    key: "status" | "session_type",
    options: Record<string, ChipLabel>,
    fallback: string,
  ) => (
    <label className="dlg-field">
      <span className="dlg-label">{label}</span>
      <select
        className="input"
        value={draft[key] || fallback}
        onChange={(e) => setField(key, e.target.value)}
      >
        {Object.entries(options).map(([value, option]) => (
          <option key={value} value={value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );

  return (
    <div className="dlg-backdrop" {...closeOnBackdropPress(props.onClose)}>
      <div
        className="dlg-card event-editor"
        role="dialog"
        aria-modal="true"
        aria-label={editing ? "编辑档期" : "新建档期"}
      >
        <h3 className="dlg-title">{editing ? "编辑档期" : "新建档期"}</h3>
        <div className="event-editor-body">
          <div className="event-editor-grid">
            {text("标题", "title", "如：陈先生 & 林小姐 婚礼")}
            <label className="dlg-field">
              <span className="dlg-label">日期</span>
              <input
                className="input"
                type="date"
                value={draft.event_date ?? ""}
                onChange={(e) => setField("event_date", e.target.value)}
              />
            </label>
            <label className="dlg-field">
              <span className="dlg-label">时间</span>
              <input
                className="input"
                type="time"
                value={draft.event_time ?? ""}
                onChange={(e) => setField("event_time", e.target.value)}
              />
            </label>
            {choice("状态", "status", EVENT_STATUS_LABELS, "pending")}
            {choice("场次", "session_type", SESSION_TYPE_LABELS, "dinner")}
            {text("场地", "venue_name")}
            {text("新郎", "groom_name")}
            {text("新娘", "bride_name")}
            {text("联系电话", "contact_phone", "新人 / 督导联系电话")}
          </div>
          <div className="event-editor-section">定制化字段（FR-M2-04）</div>
          <div className="event-editor-grid">
            {CUSTOM_FIELD_KEYS.map((key) => (
              <label className="dlg-field" key={key}>
                <span className="dlg-label">{key}</span>
                <input
                  className="input"
                  value={draft.custom_fields[key] ?? ""}
                  onChange={(e) => setCustom(key, e.target.value)}
                />
              </label>
            ))}
          </div>
          <label className="dlg-field">
            <span className="dlg-label">备注</span>
            <textarea
              className="input event-editor-notes"
              value={draft.notes ?? ""}
              onChange={(e) => setField("notes", e.target.value)}
            />
          </label>
        </div>
        {warning && (
          <div className="warn-banner event-editor-warning" role="alert">
            <IconCalendar width={16} height={16} />
            <span>{warning}</span>
          </div>
        )}
        <div className="dlg-actions">
          {editing && (
            <button type="button" className="btn danger" onClick={() => void askRemove()}>
              <IconTrash width={15} height={15} />
              删除
            </button>
          )}
          <span className="spacer" />
          <button type="button" className="btn" onClick={props.onClose}>
            取消
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={saving}
            onClick={() => void save()}
          >
            保存
          </button>
        </div>
      </div>
    </div>
  );
}
