// The bar's left-hand time: follows the play position but renders once a second, not per frame.
import { playPosition, usePlayPositionMs } from "../../audio/playPosition";
import { formatMmSs } from "../../audio/timeText";

export function PositionClock(props: { idle: boolean }) {
  const ms = usePlayPositionMs(playPosition, 1000);
  return <span className="pb-time">{formatMmSs(props.idle ? 0 : ms)}</span>;
}
