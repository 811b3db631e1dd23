// The content area: exactly one view, chosen by the store's view id; unknown ids show nothing.
// Each view's code is fetched apart from the sign-in screen's.
import { ErrorBoundary } from "./ErrorBoundary";
import { lazyComponent, type LazyComponent } from "./lazyComponent";

const VIEWS: Record<string, LazyComponent<object>> = {
  music: lazyComponent(() => import("../music/MusicView").then((m) => m.MusicView)),
  settings: lazyComponent(() => import("../settings/SettingsView").then((m) => m.SettingsView)),
  editor: lazyComponent(() => import("../editor/ClipEditorView").then((m) => m.ClipEditorView)),
  transcode: lazyComponent(() => import("../convert/ConvertView").then((m) => m.ConvertView)),
  scripts: lazyComponent(() => import("../scripts/ScriptsView").then((m) => m.ScriptsView)),
  stage: lazyComponent(() => import("../stage/StageView").then((m) => m.StageView)),
  schedule: lazyComponent(() => import("../schedule/ScheduleView").then((m) => m.ScheduleView)),
  event: lazyComponent(() => import("../schedule/EventDetailView").then((m) => m.EventDetailView)),
  vocal: lazyComponent(() => import("../vocal/VocalView").then((m) => m.VocalView)),
  recording: lazyComponent(() => import("../recording/RecordingView").then((m) => m.RecordingView)),
};

/** Fetches every view's code; a view that fails stays to be fetched at its first use. */
export async function preloadViews(): Promise<void> {
  await Promise.allSettled(Object.values(VIEWS).map((view) => view.preload()));
}

export function ViewHost(props: { view: string }) {
  const View = Object.hasOwn(VIEWS, props.view) ? VIEWS[props.view] : undefined;
  if (!View) return null;
  // Keyed by the view, so that moving to another view leaves a failure behind.
  return (
    <ErrorBoundary scope="view" key={props.view}>
      <View />
    </ErrorBoundary>
  );
}
