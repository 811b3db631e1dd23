// The content area: exactly one view, chosen by the store's view id; unknown ids show nothing.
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

// Views still to come show their name until their components land.
const VIEW_TITLES: Record<string, string> = {
  editor: "音乐剪辑",
  vocal: "人声消除",
};

export function ViewHost(props: { view: string }) {
  if (props.view === "music") return <MusicView />;
  if (props.view === "settings") return <SettingsView />;
  if (props.view === "editor") return <ClipEditorView />;
  if (props.view === "transcode") return <ConvertView />;
  if (props.view === "scripts") return <ScriptsView />;
  if (props.view === "stage") return <StageView />;
  if (props.view === "schedule") return <ScheduleView />;
  if (props.view === "event") return <EventDetailView />;
  if (props.view === "vocal") return <VocalView />;
  if (props.view === "recording") return <RecordingView />;
  const title = VIEW_TITLES[props.view];
  if (!title) return null;
  return (
    <section className="view-placeholder" data-view={props.view}>
      <h2>{title}</h2>
    </section>
  );
}
