// Vocal removal: songs split on this device into an accompaniment and an a cappella track.
import { useEffect, useRef, useState } from "react";
import { modelAvailable } from "../../audio/separation/modelLocation";
import { STATUS_TEXT, VOCAL_MODES } from "./vocalRules";
import { useVocalQueue, type VocalItem } from "./useVocalQueue";
import { OptionSelect } from "../OptionSelect";
import "./vocal.css";

function QueueRow(props: { item: VocalItem; onSave(): void; onRemove(): void }) {
  const { item } = props;
  const percent = Math.min(100, Math.max(0, item.progress ?? 0));
  const row = useRef<HTMLDivElement>(null);
  // The running row is brought into the queue's view, so its progress is seen without scrolling.
  useEffect(() => {
    if (item.status === "running") row.current?.scrollIntoView?.({ block: "nearest" });
  }, [item.status]);
  return (
    <div className="vocal-row" ref={row}>
      <span className={`chip vocal-status ${item.status}`}>{STATUS_TEXT[item.status]}</span>
      <div className="vocal-row-main">
        <div className="vocal-name" title={item.file.name}>
          {item.file.name}
        </div>
        <div className="tiny vocal-note">{item.note}</div>
        {item.status === "running" && item.progress !== undefined && (
          <div className="row vocal-progress">
            <div className="progress">
              <div className="bar" style={{ width: `${percent}%` }} />
            </div>
            <span className="tiny">{Math.round(percent)}%</span>
          </div>
        )}
      </div>
      {item.status === "done" && (
        <div className="row">
          <button type="button" className="btn sm" disabled={item.saving} onClick={props.onSave}>
            另存为mp3
          </button>
          <button type="button" className="btn sm danger" onClick={props.onRemove}>
            移除
          </button>
        </div>
      )}
    </div>
  );
}

export function VocalView() {
  const vocal = useVocalQueue();
  const [modelFound, setModelFound] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    void modelAvailable().then((found) => live && setModelFound(found));
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="vocal-view" data-view="vocal">
      <div className="card">
        <div className="row wrap vocal-controls">
          <label className="vocal-field">
            <span className="tiny">消除模式</span>
            <OptionSelect value={vocal.mode} options={VOCAL_MODES} onChange={vocal.setMode} />
          </label>
          <label className="btn sm">
            添加音频文件
            <input
              type="file"
              multiple
              hidden
              accept=".mp3,.m4a,.aac,.flac,.wav,.ogg,audio/*"
              onChange={(event) => {
                const files = [...(event.target.files ?? [])];
                event.target.value = "";
                if (files.length > 0) vocal.queueVocalFiles(files);
              }}
            />
          </label>
          <button
            type="button"
            className="btn primary"
            disabled={vocal.running}
            onClick={() => void vocal.startSeparation()}
          >
            开始处理
          </button>
          {vocal.running && (
            <>
              <span className="chip">处理中…</span>
              <button
                type="button"
                className="btn"
                title="取消当前处理"
                onClick={vocal.cancelSeparation}
              >
                取消
              </button>
            </>
          )}
        </div>
        <p className="tiny vocal-hint">
          在本机浏览器内核中用 HTDemucs 模型分离，每首约 1～6
          分钟，同时得到伴奏和清唱两轨，音频不会上传。
        </p>
        {modelFound === false && (
          <p className="warn-banner vocal-missing">
            未找到分离模型 models/htdemucs.onnx：请把模型文件放进程序资源目录的 models
            文件夹后重新打开本页。
          </p>
        )}
      </div>
      {vocal.queue.length > 0 && (
        <div className="card vocal-queue-card">
          <h3 className="section-title">处理队列（{vocal.queue.length}）</h3>
          <div className="vocal-queue">
            {vocal.queue.map((item) => (
              <QueueRow
                key={item.key}
                item={item}
                onSave={() => void vocal.saveStem(item)}
                onRemove={() => void vocal.removeVocalItem(item)}
              />
            ))}
          </div>
        </div>
      )}
    </section>
  );
}
