// The music clip editor: load, select, cut, fade, join, listen, export.
import { ActionCard } from "./ActionCard";
import { JoinCard } from "./JoinCard";
import { LoadCard } from "./LoadCard";
import { OutputCard } from "./OutputCard";
import { useClipEditor } from "./useClipEditor";
import { WaveformCard } from "./WaveformCard";
import "./editor.css";

export function ClipEditorView() {
  const editor = useClipEditor();
  return (
    <section className="clip-editor" data-view="editor">
      <LoadCard editor={editor} />
      {editor.clip && (
        <>
          <WaveformCard editor={editor} />
          <ActionCard editor={editor} />
          <JoinCard editor={editor} />
          <OutputCard editor={editor} />
        </>
      )}
    </section>
  );
}
