// The bar's left-hand time: follows the play position but renders once a second, not per frame.
import { useSyncExternalStore } from "react";
import { playPosition } from "../../audio/playPosition";
import { formatMmSs } from "../../audio/timeText";

const wholeSecond = () => Math.floor(playPosition.getSnapshot() / 1000);

export function PositionClock(props: { idle: boolean }) {
  const second = useSyncExternalStore(playPosition.subscribe, wholeSecond);
  return <span className="pb-time">{formatMmSs(props.idle ? 0 : second * 1000)}</span>;
}
