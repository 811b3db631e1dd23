// The bar's left-hand time: follows the play position but renders once a second, not per frame.
// It counts within the song's segment, as the right-hand length does: a 00:05–00:20 segment
// reads 00:00 / 00:15 at its start, never the file position against the segment's length.
import { playPosition, usePlayPositionMs } from "../../audio/playPosition";
import { formatMmSs } from "../../audio/timeText";

export function PositionClock(props: { idle: boolean; startMs: number; lengthMs: number }) {
  const ms = usePlayPositionMs(playPosition, 1000);
  const elapsed = Math.min(Math.max(0, ms - props.startMs), props.lengthMs);
  return <span className="pb-time">{formatMmSs(props.idle ? 0 : elapsed)}</span>;
}
