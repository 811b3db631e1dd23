// The status and slot chips of an event.
import { sessionChip, statusChip } from "./eventLabels";

export function StatusChip(props: { status: string | null | undefined }) {
  const { label, chip } = statusChip(props.status);
  return <span className={("chip " + chip).trim()}>{label}</span>;
}

export function SessionChip(props: { sessionType: string | null | undefined }) {
  const { label, chip } = sessionChip(props.sessionType);
  return <span className={("chip " + chip).trim()}>{label}</span>;
}
