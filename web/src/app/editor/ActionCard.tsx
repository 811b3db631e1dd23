// Edits, fades, playback and history.
import type { FadeCurve } from "../../audio/bufferOps";
import { IconPlay } from "../icons";
import { OptionSelect, type SelectOption } from "../OptionSelect";
import { HISTORY_STEPS } from "./clipHistory";
import type { ClipEditor } from "./useClipEditor";

const CURVES: SelectOption<FadeCurve>[] = [
  { key: "linear", label: "线性" },
  { key: "exp", label: "指数" },
  { key: "log", label: "对数" },
];

export function ActionCard({ editor }: { editor: ClipEditor }) {
  const idle = editor.busy === "";
  const hasSelection = editor.selection !== null;
  const { fade } = editor;
  return (
    <div className="card row wrap clip-actions">
      <button
        type="button"
        className="btn primary"
        disabled={!hasSelection || !idle}
        onClick={editor.keepSelection}
      >
        保留选区
      </button>
      <button
        type="button"
        className="btn danger"
        disabled={!hasSelection || !idle}
        onClick={editor.deleteSelection}
      >
        删除选区
      </button>
      <span className="clip-divider" />
      <button
        type="button"
        className={"btn sm" + (fade.fadeIn ? " primary" : "")}
        onClick={() => fade.setFadeIn(!fade.fadeIn)}
      >
        淡入
      </button>
      <button
        type="button"
        className={"btn sm" + (fade.fadeOut ? " primary" : "")}
        onClick={() => fade.setFadeOut(!fade.fadeOut)}
      >
        淡出
      </button>
      <input
        className="input clip-fade-length"
        type="number"
        min={0.1}
        max={10}
        step={0.1}
        title="淡化时长（秒）"
        value={fade.fadeLength}
        onChange={(event) => fade.setFadeLength(event.target.value)}
      />
      <OptionSelect
        className="clip-curve"
        value={fade.curve}
        options={CURVES}
        onChange={fade.setCurve}
      />
      <button
        type="button"
        className="btn"
        disabled={!idle || !(fade.fadeIn || fade.fadeOut)}
        onClick={editor.applyFade}
      >
        应用淡化
      </button>
      <span className="clip-divider" />
      <button type="button" className="btn" disabled={!hasSelection} onClick={editor.playSelection}>
        <IconPlay width={14} height={14} /> 播放选区
      </button>
      <button type="button" className="btn" onClick={editor.playWindow}>
        <IconPlay width={14} height={14} /> 播放窗口
      </button>
      <button type="button" className="btn danger" onClick={editor.stop}>
        停止
      </button>
      <span className="clip-divider" />
      <button
        type="button"
        className="btn sm"
        title=""
        disabled={editor.history.undo.length === 0}
        onClick={editor.undo}
      >
        ↶ 撤销
      </button>
      <button
        type="button"
        className="btn sm"
        disabled={editor.history.redo.length === 0}
        onClick={editor.redo}
      >
        ↷ 重做
      </button>
      <span className="tiny">
        （历史 {editor.history.undo.length} 步，上限 {HISTORY_STEPS}）
      </span>
    </div>
  );
}
