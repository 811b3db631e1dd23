// The vocal removal queue: items in the order added, one run at a time, saves beside a run.
import { useCallback, useEffect, useRef, useState } from "react";
import { resampleAudioBuffer } from "../../audio/bufferOps";
import { decodeWithNativeFallback } from "../../audio/decode";
import {
  prepareSeparation,
  separateSong,
  type SeparatedStem,
} from "../../audio/separation/separateSong";
import { CANCELED } from "../../audio/separation/separationProtocol";
import { startBrowserDownload } from "../../lib/browserDownload";
import { engineErrorText } from "../../lib/engineErrorText";
import { errorMessage } from "../../lib/errorMessage";
import { nativeInvoke } from "../../native/bridge";
import { openConfirm } from "../dialogs/dialogStore";
import { useAppStore } from "../store/appStore";
import {
  countsAsSound,
  isAcceptedVocalFile,
  peakAbs,
  SEPARATION_RATE,
  stemFileName,
  type VocalMode,
  type VocalStatus,
} from "./vocalRules";

export interface VocalItem {
  key: string;
  file: File;
  status: VocalStatus;
  note: string;
  progress?: number;
  /** Each stem as its MP3 file, made as the separation went. */
  accCh?: SeparatedStem;
  vocCh?: SeparatedStem;
  saving?: boolean;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function useVocalQueue() {
  const notify = useAppStore((s) => s.notify);
  const pendingFile = useAppStore((s) => s.pendingVocalFile);
  const takePendingVocalFile = useAppStore((s) => s.takePendingVocalFile);
  const [mode, setMode] = useState<VocalMode>("accompaniment");
  const [queue, setQueue] = useState<VocalItem[]>([]);
  const [running, setRunning] = useState(false);
  const counter = useRef(0);
  const controller = useRef<AbortController | null>(null);
  const mounted = useRef(true);

  // Leaving the view cancels the run, so nothing unseen keeps the page busy.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      controller.current?.abort();
    };
  }, []);

  const update = useCallback((key: string, change: Partial<VocalItem>) => {
    if (!mounted.current) return;
    setQueue((items) => items.map((item) => (item.key === key ? { ...item, ...change } : item)));
  }, []);

  const queueVocalFiles = useCallback(
    (files: readonly File[]) => {
      const kept = files.filter(isAcceptedVocalFile);
      if (kept.length === 0) {
        notify("没有可处理的音频文件", "warn");
        return;
      }
      const added = kept.map((file): VocalItem => {
        counter.current += 1;
        return { key: `j${counter.current}`, file, status: "pending", note: "排队中" };
      });
      setQueue((items) => [...items, ...added]);
    },
    [notify],
  );

  useEffect(() => {
    if (pendingFile === null) return;
    const file = takePendingVocalFile();
    if (file) queueVocalFiles([file]);
  }, [pendingFile, takePendingVocalFile, queueVocalFiles]);

  async function separateItem(item: VocalItem, signal: AbortSignal): Promise<void> {
    const report = (note: string, percent?: number) =>
      update(item.key, percent === undefined ? { note } : { note, progress: percent });
    update(item.key, { status: "running", progress: 0 });
    // The model first: its loading needs most memory while it lasts, and the song none yet.
    await prepareSeparation(report, signal);
    update(item.key, { note: "解码中…" });
    let decoded = await decodeWithNativeFallback(item.file);
    if (decoded.sampleRate !== SEPARATION_RATE) {
      decoded = await resampleAudioBuffer(decoded, SEPARATION_RATE);
    }
    // The decoded channels themselves: the separation only reads them, a stretch at a time.
    const left = decoded.getChannelData(0);
    const right = decoded.numberOfChannels > 1 ? decoded.getChannelData(1) : left;
    const peak = peakAbs([left, right]);
    console.log("[vocal] input peak", peak);
    if (!countsAsSound(peak)) throw new Error("源文件解码为空（无有效声音）");
    const result = await separateSong(left, right, SEPARATION_RATE, report, signal);
    console.log("[vocal] stem peaks", result.acc.peak, result.vocals.peak);
    update(item.key, {
      status: "done",
      accCh: result.acc,
      vocCh: result.vocals,
      progress: 100,
      note: "完成",
    });
  }

  async function separateQueue(items: VocalItem[], signal: AbortSignal) {
    let ok = 0;
    let fail = 0;
    for (const item of items) {
      if (signal.aborted) return { ok, fail, canceled: true };
      try {
        await separateItem(item, signal);
        ok++;
      } catch (error) {
        const text = errorMessage(error);
        if (text === CANCELED || signal.aborted) {
          update(item.key, { status: "pending", note: "已取消" });
          return { ok, fail, canceled: true };
        }
        update(item.key, { status: "fail", note: "失败：" + engineErrorText(error, "处理失败") });
        fail++;
      }
    }
    return { ok, fail, canceled: false };
  }

  const startSeparation = async () => {
    const items = queue.filter((item) => item.status === "pending");
    if (items.length === 0) {
      notify("没有待处理文件", "warn");
      return;
    }
    const run = new AbortController();
    controller.current = run;
    setRunning(true);
    const started = performance.now();
    const result = await separateQueue(items, run.signal);
    if (controller.current === run) controller.current = null;
    if (mounted.current) setRunning(false);
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    const counts = `成功 ${result.ok} / 失败 ${result.fail}`;
    if (result.canceled) notify(`已取消（${seconds}s）：${counts}`, "warn");
    else notify(`处理完成（${seconds}s）：${counts}`, "ok");
  };

  const cancelSeparation = () => controller.current?.abort();

  const saveStem = async (item: VocalItem) => {
    const stem = mode === "accompaniment" ? item.accCh : item.vocCh;
    if (!stem || item.saving) return;
    const name = stemFileName(item.file.name, mode);
    update(item.key, { saving: true });
    try {
      const invoke = nativeInvoke();
      let path: string | null = null;
      if (invoke) {
        path = await invoke<string | null>("pick_save_path", {
          defaultName: name,
          filterName: "MP3 音频",
          filterExts: ["mp3"],
        });
        if (path === null) return;
      }
      const accPeak = item.accCh?.peak ?? 0;
      const vocPeak = item.vocCh?.peak ?? 0;
      if (!countsAsSound(mode === "accompaniment" ? accPeak : vocPeak)) {
        console.warn("[vocal] save blocked, peaks", accPeak, vocPeak);
        notify("分离结果为空（无有效声音），已取消保存", "err");
        return;
      }
      update(item.key, { note: "编码 MP3…" });
      await nextFrame();
      // The stem was encoded as the separation finished it.
      const { mp3 } = stem;
      if (invoke && path !== null) {
        await invoke("write_file_at", { path, data: new Uint8Array(await mp3.arrayBuffer()) });
      } else {
        startBrowserDownload(mp3, name);
      }
      notify("已保存为 MP3", "ok");
    } catch (error) {
      notify("保存失败：" + engineErrorText(error), "err");
    } finally {
      update(item.key, { saving: false, note: "完成" });
    }
  };

  // A result is minutes of work: it goes only when the user confirms.
  const removeVocalItem = async (item: VocalItem) => {
    const sure = await openConfirm({
      title: "移除分离结果",
      message: `确认移除「${item.file.name}」的伴奏和清唱？未保存的结果将丢失。`,
      confirmText: "移除",
      danger: true,
    });
    if (sure && mounted.current) setQueue((items) => items.filter((i) => i.key !== item.key));
  };

  return {
    mode,
    setMode,
    queue,
    running,
    queueVocalFiles,
    startSeparation,
    cancelSeparation,
    saveStem,
    removeVocalItem,
  };
}
