// The content area: exactly one view, chosen by the store's view id; unknown ids show nothing.
import type { ComponentType } from "react";
import { ConvertView } from "../convert/ConvertView";
import { ClipEditorView } from "../editor/ClipEditorView";
import { MusicView } from "../music/MusicView";
import { RecordingView } from "../recording/RecordingView";
import { EventDetailView } from "../schedule/EventDetailView";
import { ScheduleView } from "../schedule/ScheduleView";
import { ScriptsView } from "../scripts/ScriptsView";
import { SettingsView } from "../settings/SettingsView";
import { StageView } from "../stage/StageView";
import { VocalView } from "../vocal/VocalView";

const VIEWS: Record<string, ComponentType> = {
  music: MusicView,
  settings: SettingsView,
  editor: ClipEditorView,
  transcode: ConvertView,
  scripts: ScriptsView,
  stage: StageView,
  schedule: ScheduleView,
  event: EventDetailView,
  vocal: VocalView,
  recording: RecordingView,
};

export function ViewHost(props: { view: string }) {
  const View = Object.hasOwn(VIEWS, props.view) ? VIEWS[props.view] : undefined;
  return View ? <View /> : null;
}
