// The right column: the current item's linked script as a prompter, editable in edit mode, with
// writing by hand, linking an existing script and AI writing.
import { useState } from "react";
import type { RundownItem, Script } from "../../data/records";
import { IconBook, IconSparkles } from "../icons";
import { FontSizeButtons } from "./FontSizeButtons";
import { ScriptPicker } from "./ScriptPicker";

export interface ScriptPrompterProps {
  current: RundownItem | null;
  editMode: boolean;
  script: Script | null;
  scripts: Script[];
  text: string;
  fontSize: number;
  onStepFont(delta: number): void;
  onText(text: string): void;
  onWriteByHand(): void;
  onLink(scriptId: string): void;
  onAi(): void;
}

function PrompterBody(p: ScriptPrompterProps) {
  const style = { fontSize: p.fontSize };
  if (!p.current) return <p className="stage-muted">选中环节后在此显示关联台词</p>;
  if (!p.script) {
    return (
      <p className="stage-muted stage-prompter-text" style={style}>
        {p.current.notes || "本环节未关联台词"}
      </p>
    );
  }
  return (
    <>
      <b className="stage-script-title">{p.script.title}</b>
      {p.editMode ? (
        <textarea
          className="input stage-script-field"
          style={style}
          value={p.text}
          placeholder="在此撰写或粘贴台词，自动保存…"
          onChange={(e) => p.onText(e.target.value)}
        />
      ) : (
        <div className="stage-prompter-text" style={style}>
          {p.script.content || "（台词为空）"}
        </div>
      )}
    </>
  );
}

export function ScriptPrompter(p: ScriptPrompterProps) {
  const [linking, setLinking] = useState(false);
  return (
    <div className="stage-col stage-prompter">
      <div className="stage-box-head">
        <IconBook width={18} />
        <b>台词提词</b>
        {p.script && <span className="chip">{p.script.word_count || 0} 字</span>}
        <span className="stage-gap" />
        {p.editMode && p.current && (
          <>
            <button
              type="button"
              className="btn stage-small"
              title="手写台词"
              onClick={p.onWriteByHand}
            >
              手写
            </button>
            <button type="button" className="btn stage-small" onClick={() => setLinking(true)}>
              关联已有
            </button>
            <button
              type="button"
              className="btn stage-small"
              title="AI 辅助写台词"
              onClick={p.onAi}
            >
              <IconSparkles width={14} />
              AI
            </button>
          </>
        )}
      </div>
      <div className="stage-size-row">
        <span>字号</span>
        <FontSizeButtons onStep={p.onStepFont} />
        <span className="stage-muted">{p.fontSize}px</span>
      </div>
      <PrompterBody {...p} />
      {linking && (
        <ScriptPicker
          scripts={p.scripts}
          linkedId={p.current?.linked_script_id ?? null}
          onLink={p.onLink}
          onClose={() => setLinking(false)}
        />
      )}
    </div>
  );
}
