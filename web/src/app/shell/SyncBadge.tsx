// The synchronisation button at the foot of the sidebar.
import { syncBadgeView, type SyncBadgeState } from "./syncBadgeText";

export function SyncBadge(props: SyncBadgeState & { onSync: () => void }) {
  const v = syncBadgeView(props);
  const marks = (v.alert ? " pending" : "") + (v.syncing ? " syncing" : "");
  return (
    <button
      type="button"
      className={"sync-badge" + marks}
      title={v.title}
      disabled={v.syncing}
      onClick={() => {
        if (!v.syncing) props.onSync();
      }}
    >
      <span className="sync-dot" />
      <span className="sync-text">{v.text}</span>
      {v.count && <span className="sync-count">{v.count}</span>}
    </button>
  );
}
