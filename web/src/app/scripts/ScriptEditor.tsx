// The open script: title, favourite, font scale, copy, delete and the autosaved body.
import type { RefObject } from "react";
import type { Script } from "../../data/records";
import { IconStar, IconStarFilled, IconTrash } from "../icons";

export function ScriptEditor(props: {
  script: Script;
  title: string;
  content: string;
  scale: number;
  onTitle(text: string): void;
  onContent(text: string): void;
  onScale(scale: number): void;
  onToggleFavourite(): void;
  onCopy(): void;
  onDelete(): void;
  bodyRef: RefObject<HTMLTextAreaElement | null>;
}) {
  const { script } = props;
  return (
    <div className="scripts-editor">
      <input
        className="input scripts-title-field"
        value={props.title}
        aria-label="标题"
        onChange={(e) => props.onTitle(e.target.value)}
      />
      <div className="scripts-editor-tools">
        <button type="button" className="btn" onClick={props.onToggleFavourite}>
          {script.is_favorite ? <IconStarFilled width={15} /> : <IconStar width={15} />}
          {script.is_favorite ? "已收藏" : "收藏"}
        </button>
        <label className="scripts-scale">
          字号
          <input
            type="range"
            min={0.85}
            max={1.6}
            step={0.05}
            value={props.scale}
            onChange={(e) => props.onScale(Number(e.target.value))}
          />
        </label>
        <button type="button" className="btn" onClick={props.onCopy}>
          复制
        </button>
        <button type="button" className="btn" onClick={props.onDelete}>
          <IconTrash width={15} />
          删除
        </button>
      </div>
      <textarea
        ref={props.bodyRef}
        className="input scripts-body-field"
        value={props.content}
        placeholder="在此撰写或粘贴台词…"
        aria-label="正文"
        style={{ fontSize: `${13.5 * props.scale}px` }}
        onChange={(e) => props.onContent(e.target.value)}
      />
      <p className="scripts-editor-foot">
        {script.word_count || 0} 字 · 修改自动保存，可在 设置 → 云空间备份与恢复 → 同步到云空间 同步
      </p>
    </div>
  );
}
