// The conversion view's state and operations: the queue, the output choice and the batches.
import { engineErrorText } from "../../lib/engineErrorText";
import { useCallback, useRef, useState } from "react";
import { startBrowserDownload } from "../../lib/browserDownload";
import { saveBlob } from "../../lib/fileSave";
import { nativeInvoke } from "../../native/bridge";
import { fileWithBytes } from "../../native/droppedFiles";
import { useAppStore } from "../store/appStore";
import {
  convertItem,
  resultBlob,
  resultSize,
  type ConvertChoice,
  type ConvertOutput,
  type ItemResult,
} from "./convertItem";
import { addedNote, isAcceptedAudio, megabytesText } from "./convertNames";
import { claimBatch, CONVERT_CONCURRENCY, runWorkers, type ConvertItem } from "./convertQueue";
import { notifySaveFailed, pickOutputFolder, saveOutput } from "./saveOutput";

/** Gap between the downloads started by "download all", so the browser accepts each one. */
export const DOWNLOAD_ALL_GAP_MS = 300;

export interface QueueEntry extends ConvertItem {
  /** Share of the page's own encoding done, while it reports one. */
  progress?: number;
}

function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

function doneNote(out: ItemResult, savedPath: string | null): string {
  return (savedPath ? "已保存 · " : "完成 · ") + megabytesText(resultSize(out)) + " MB";
}

// Where a result held by the page goes: the program's reason when it already tried the folder,
// else the folder or a save dialog, else (outside the program) a download.
async function placeHeldOutput(
  converted: ConvertOutput,
  folder: string | null,
  notify: (text: string, kind: "err") => void,
): Promise<string | null> {
  if (converted.saveError !== undefined) {
    notifySaveFailed(notify, converted.saveError);
    return null;
  }
  const savedPath = await saveOutput(converted.blob, converted.name, folder, notify);
  if (savedPath === null && !nativeInvoke()) await saveBlob(converted.name, converted.blob);
  return savedPath;
}

export function useConvertQueue() {
  const notify = useAppStore((s) => s.notify);
  const importSongs = useAppStore((s) => s.importSongs);
  const [items, setItems] = useState<QueueEntry[]>([]);
  const [choice, setChoice] = useState<ConvertChoice>("keep");
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const counter = useRef(0);
  const claimed = useRef(new Set<string>());

  // Applied to whatever the queue holds at that moment, so workers never undo each other.
  const update = useCallback((key: string, change: Partial<QueueEntry>) => {
    setItems((current) =>
      current.map((item) => (item.key === key ? { ...item, ...change } : item)),
    );
  }, []);

  const addFiles = useCallback(
    (files: readonly File[]) => {
      const kept = files.filter(isAcceptedAudio);
      if (kept.length === 0) {
        notify("没有可处理的音频文件", "warn");
        return;
      }
      const added = kept.map<QueueEntry>((file) => ({
        key: "q" + ++counter.current,
        file,
        status: "pending",
        note: addedNote(file.name),
      }));
      setItems((current) => [...current, ...added]);
    },
    [notify],
  );

  const processItem = useCallback(
    async (item: ConvertItem, batchChoice: ConvertChoice, folder: string | null) => {
      update(item.key, { status: "running", note: "处理中…" });
      let shownPercent = -1;
      const onProgress = (fraction: number) => {
        const percent = Math.floor(fraction * 100);
        if (percent === shownPercent) return;
        shownPercent = percent;
        update(item.key, { progress: fraction });
      };
      try {
        const converted = await convertItem(
          await fileWithBytes(item.file),
          batchChoice,
          onProgress,
          folder,
        );
        const savedPath =
          "savedPath" in converted
            ? converted.savedPath
            : await placeHeldOutput(converted, folder, notify);
        // A numbered or newly chosen name is the one the user will find on disk.
        const out = savedPath ? { ...converted, name: fileNameOf(savedPath) } : converted;
        update(item.key, {
          status: "done",
          out,
          savedPath: savedPath ?? undefined,
          note: doneNote(out, savedPath),
          progress: undefined,
        });
        return true;
      } catch (error) {
        update(item.key, {
          status: "fail",
          note: "失败：" + engineErrorText(error, "转换失败"),
          progress: undefined,
        });
        return false;
      }
    },
    [notify, update],
  );

  const runBatch = useCallback(async () => {
    const batch = claimBatch(itemsRef.current, claimed.current);
    if (batch.length === 0) {
      notify("队列为空", "warn");
      return;
    }
    const batchChoice = choice;
    let folder: string | null = null;
    if (batch.length > 1) {
      folder = await pickOutputFolder();
      if (!folder) notify("未选择保存文件夹，转换完成后可逐个「下载」", "warn");
    }
    let done = 0;
    let failed = 0;
    await runWorkers(batch, CONVERT_CONCURRENCY, async (item) => {
      if (await processItem(item, batchChoice, folder)) done++;
      else failed++;
    });
    notify(`批量处理完成：成功 ${done} / 失败 ${failed}`, failed > 0 ? "warn" : "ok");
  }, [choice, notify, processItem]);

  const clearQueue = useCallback(() => setItems([]), []);

  // A result the program wrote into the folder offers its folder instead of a download.
  const downloadOutput = useCallback((item: ConvertItem) => {
    if (item.out && "blob" in item.out) startBrowserDownload(item.out.blob, item.out.name);
  }, []);

  const downloadAllOutputs = useCallback(() => {
    itemsRef.current
      .filter((item) => item.out)
      .forEach((item, k) => window.setTimeout(() => downloadOutput(item), k * DOWNLOAD_ALL_GAP_MS));
  }, [downloadOutput]);

  const revealOutput = useCallback(
    async (item: ConvertItem) => {
      const invoke = nativeInvoke();
      if (!invoke) {
        notify("仅桌面端支持打开目录", "warn");
        return;
      }
      if (!item.savedPath) {
        notify("该文件是浏览器下载（未走直存），请到浏览器下载记录里打开", "warn");
        return;
      }
      try {
        await invoke("reveal_in_finder", { path: item.savedPath });
      } catch (error) {
        notify("打开目录失败：" + engineErrorText(error), "err");
      }
    },
    [notify],
  );

  const openDownloadFolder = useCallback(() => {
    const saved = itemsRef.current.find((item) => item.savedPath);
    if (saved) void revealOutput(saved);
    else notify("本次结果未直存（可能失败），请逐个查看", "warn");
  }, [notify, revealOutput]);

  const importOutputs = useCallback(async () => {
    const results = itemsRef.current.flatMap((item) => (item.out ? [item.out] : []));
    if (results.length === 0) {
      notify("没有可导入的结果", "warn");
      return;
    }
    try {
      const files = await Promise.all(
        results.map(async (out) => {
          const blob = await resultBlob(out);
          return new File([blob], out.name, { type: blob.type || "audio/mpeg" });
        }),
      );
      await importSongs(files);
    } catch (error) {
      notify("导入失败：" + engineErrorText(error), "err");
    }
  }, [importSongs, notify]);

  return {
    items,
    choice,
    setChoice,
    addFiles,
    runBatch,
    clearQueue,
    downloadOutput,
    downloadAllOutputs,
    revealOutput,
    openDownloadFolder,
    importOutputs,
  };
}

export type ConvertQueue = ReturnType<typeof useConvertQueue>;
