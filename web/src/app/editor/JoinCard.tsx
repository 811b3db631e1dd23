// Clips queued for joining with crossfades.
import type { ClipEditor } from "./useClipEditor";

export function JoinCard({ editor }: { editor: ClipEditor }) {
  const { join } = editor;
  return (
    <div className="card clip-join">
      <h3 className="section-title">多首拼接（按顺序 + 交叉淡化）</h3>
      <div className="row wrap">
        <button type="button" className="btn sm" onClick={join.add}>
          加入当前音频
        </button>
        <span className="tiny">已加入 {join.list.length} 段</span>
        <label className="row">
          交叉淡化
          <input
            className="input clip-crossfade"
            type="number"
            min={0}
            max={15}
            step={0.5}
            value={join.crossfade}
            onChange={(event) => join.setCrossfade(event.target.value)}
          />
          {" 秒"}
        </label>
        <button
          type="button"
          className="btn primary sm"
          disabled={join.list.length < 2 || editor.busy !== ""}
          onClick={() => void join.render()}
        >
          渲染拼接
        </button>
        {join.list.map((_, index) => (
          <button
            key={index}
            type="button"
            className="btn sm"
            title="移除"
            onClick={() => join.remove(index)}
          >
            第 {index + 1} 段
          </button>
        ))}
      </div>
    </div>
  );
}
