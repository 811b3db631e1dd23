// The queue: one row per file with its state, its note and what can be done with its result.
import { useRef } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { IconFolder, IconMusic } from "../icons";
import type { ConvertStatus } from "./convertQueue";
import type { ConvertQueue, QueueEntry } from "./useConvertQueue";

const STATUS_CHIPS: Record<ConvertStatus, { text: string; tone: string }> = {
  pending: { text: "排队", tone: "" },
  running: { text: "处理中", tone: "" },
  done: { text: "成功", tone: " ok" },
  fail: { text: "失败", tone: " err" },
};

const ROW_HEIGHT = 52;

export function EmptyQueue() {
  return (
    <div className="card convert-empty" aria-label="队列为空">
      <IconMusic width={34} height={34} />
      <span className="convert-empty-bars">
        <i />
        <i />
        <i />
      </span>
    </div>
  );
}

function QueueRow({ item, queue }: { item: QueueEntry; queue: ConvertQueue }) {
  const chip = STATUS_CHIPS[item.status];
  return (
    <div className="convert-row" data-key={item.key} data-status={item.status}>
      <span className={"chip" + chip.tone}>{chip.text}</span>
      <div className="convert-row-text">
        <div className="convert-row-name" title={item.file.name}>
          {item.file.name}
        </div>
        <div className="tiny convert-row-note">
          {item.note}
          {item.out && " → " + item.out.name}
        </div>
        {item.status === "running" && item.progress !== undefined && (
          <div className="progress convert-row-progress">
            <div className="bar" style={{ width: `${Math.round(item.progress * 100)}%` }} />
          </div>
        )}
      </div>
      {item.out && item.savedPath && (
        <button
          type="button"
          className="btn sm"
          title="打开保存目录（已选中该文件）"
          onClick={() => void queue.revealOutput(item)}
        >
          <IconFolder width={14} height={14} />
          打开目录
        </button>
      )}
      {item.out && !item.savedPath && (
        <button type="button" className="btn sm" onClick={() => queue.downloadOutput(item)}>
          下载
        </button>
      )}
    </div>
  );
}

export function QueueCard({
  queue,
  bridgePresent,
}: {
  queue: ConvertQueue;
  bridgePresent: boolean;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const rows = useVirtualizer({
    count: queue.items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    // A first frame before the scroller is measured still shows rows.
    initialRect: { width: 800, height: 400 },
  });
  const anyDone = queue.items.some((item) => item.status === "done");
  return (
    <div className="card convert-queue">
      <div className="row">
        <h3 className="section-title">处理队列</h3>
        <span className="spacer" />
        {anyDone && !bridgePresent && (
          <button type="button" className="btn sm" onClick={queue.downloadAllOutputs}>
            下载全部
          </button>
        )}
        {anyDone && bridgePresent && (
          <button type="button" className="btn sm" onClick={queue.openDownloadFolder}>
            打开保存目录
          </button>
        )}
        {anyDone && (
          <button type="button" className="btn sm" onClick={() => void queue.importOutputs()}>
            一键导入当前歌单
          </button>
        )}
      </div>
      <div className="convert-rows" ref={scroller}>
        <div style={{ height: rows.getTotalSize(), position: "relative" }}>
          {rows.getVirtualItems().map((row) => (
            <div
              key={queue.items[row.index].key}
              className="convert-row-slot"
              style={{ transform: `translateY(${row.start}px)`, height: ROW_HEIGHT }}
            >
              <QueueRow item={queue.items[row.index]} queue={queue} />
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
