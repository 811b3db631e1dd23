// Labels and chip classes of an event's status and slot of the day, shared by the schedule views.
export interface ChipLabel {
  label: string;
  chip: string;
}

export const EVENT_STATUS_LABELS: Record<string, ChipLabel> = {
  pending: { label: "待定", chip: "warn" },
  confirmed: { label: "已定", chip: "ok" },
  done: { label: "已完成", chip: "gray" },
  canceled: { label: "已取消", chip: "err" },
};

export const SESSION_TYPE_LABELS: Record<string, ChipLabel> = {
  lunch: { label: "午宴", chip: "warn" },
  dinner: { label: "晚宴", chip: "" },
  fullday: { label: "全天", chip: "ok" },
};

/** A status outside the table is shown as "pending". */
export function statusChip(status: string | null | undefined): ChipLabel {
  return (
    (status && Object.hasOwn(EVENT_STATUS_LABELS, status) && EVENT_STATUS_LABELS[status]) ||
    EVENT_STATUS_LABELS.pending
  );
}

/** An absent slot, or one outside the table, counts as "dinner". */
export function sessionKey(sessionType: string | null | undefined): string {
  return sessionType && Object.hasOwn(SESSION_TYPE_LABELS, sessionType) ? sessionType : "dinner";
}

export function sessionChip(sessionType: string | null | undefined): ChipLabel {
  return SESSION_TYPE_LABELS[sessionKey(sessionType)];
}
