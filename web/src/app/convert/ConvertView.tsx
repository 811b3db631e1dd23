// Batch format conversion: queue audio files, pick one output format, convert three at a time.
import { useState } from "react";
import { CONVERT_CHOICES } from "./convertItem";
import { CONVERT_CONCURRENCY } from "./convertQueue";
import { DropZone, useViewDrop } from "./DropZone";
import { EmptyQueue, QueueCard } from "./QueueCard";
import { useConvertQueue } from "./useConvertQueue";
import { OptionSelect } from "../OptionSelect";
import "./convert.css";

export function ConvertView() {
  const queue = useConvertQueue();
  // Read once: whether the page runs inside the desktop program does not change while it lives.
  const [bridgePresent] = useState(() => typeof window !== "undefined" && !!window.__LUMARO__);
  const done = queue.items.filter((item) => item.status === "done").length;
  const failed = queue.items.filter((item) => item.status === "fail").length;
  const drop = useViewDrop(queue.addFiles);
  return (
    <section className="convert-view" data-view="transcode" {...drop.handlers}>
      <DropZone onFiles={queue.addFiles} dragOver={drop.dragOver} />
      <div className="card row wrap convert-controls">
        <label className="convert-choice">
          <span className="tiny">输出格式</span>
          <OptionSelect value={queue.choice} options={CONVERT_CHOICES} onChange={queue.setChoice} />
        </label>
        <button type="button" className="btn primary" onClick={() => void queue.runBatch()}>
          开始批量转换（并发 {CONVERT_CONCURRENCY}）
        </button>
        <button type="button" className="btn" onClick={queue.clearQueue}>
          清空队列
        </button>
        <span className="spacer" />
        <span className="tiny convert-counts">
          共 {queue.items.length} · 成功 {done} · 失败 {failed}
        </span>
      </div>
      {queue.items.length === 0 ? (
        <EmptyQueue />
      ) : (
        <QueueCard queue={queue} bridgePresent={bridgePresent} />
      )}
    </section>
  );
}
