// Test-only entry: mounts one workbench view over a store filled with generated records, for the
// page benchmarks. Built into a folder of its own; never part of the app bundle.
import { createRoot } from "react-dom/client";
import "../src/app/styles.css";
import "../src/app/shell/shell.css";
import type { WeddingEvent } from "../src/data/records";
import { weddingEvent } from "../src/app/schedule/testSupport/events";
import { ScheduleView } from "../src/app/schedule/ScheduleView";
import { initialAppData } from "../src/app/store/appState";
import { useAppStore } from "../src/app/store/appStore";
import { todayStr } from "../src/app/store/todayStr";

const STATUSES = ["pending", "confirmed", "done", "canceled"] as const;
const SLOTS = ["lunch", "dinner", "fullday"] as const;

/** `count` bookings spread over the ten years around today, some archived. */
function generatedEvents(count: number): WeddingEvent[] {
  const start = new Date();
  start.setFullYear(start.getFullYear() - 5);
  return Array.from({ length: count }, (_, i) => {
    const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + ((i * 7) % 3650));
    return weddingEvent(`ev${i}`, {
      title: `婚礼 ${i}`,
      event_date: todayStr(day),
      status: STATUSES[i % 4],
      session_type: SLOTS[i % 3],
      venue_name: `酒店 ${i % 40}`,
      groom_name: `新郎${i}`,
      bride_name: `新娘${i}`,
      archived_at: i % 5 === 0 ? 1 : null,
    });
  });
}

const VIEWS = { schedule: ScheduleView };

const harness = {
  mount(view: keyof typeof VIEWS, counts: { events?: number }) {
    useAppStore.setState({
      ...initialAppData(),
      booted: true,
      logged: true,
      view,
      events: generatedEvents(counts.events ?? 0),
    });
    const View = VIEWS[view];
    createRoot(document.getElementById("root")!).render(<View />);
  },
};

declare global {
  interface Window {
    viewsHarness: typeof harness;
  }
}

window.viewsHarness = harness;
