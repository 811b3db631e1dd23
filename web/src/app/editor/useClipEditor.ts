// The clip editor's state and actions. Everything lives while the view is shown; nothing is stored.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { concatAudioBuffers, type FadeCurve } from "../../audio/bufferOps";
import { decodeWithNativeFallback } from "../../audio/decode";
import { audioBufferToMp3 } from "../../audio/mp3Export";
import { encodeWav } from "../../audio/wav";
import { engineErrorText } from "../../lib/engineErrorText";
import { saveBlobOutcome, savedNotice } from "../../lib/fileSave";
import { useAppStore } from "../store/appStore";
import { EMPTY_HISTORY, pushHistory, redoClip, undoClip, type ClipHistory } from "./clipHistory";
import { runClipEdit, type ClipEdit } from "./clipEdits";
import { ClipPlayer } from "./clipPlayer";
import {
  clipNameFromFile,
  crossfadeSeconds,
  exportFileName,
  fadeSeconds,
  orderedSelection,
  viewWindow,
  type Selection,
} from "./editorMath";

interface ClipState {
  clip: AudioBuffer | null;
  name: string;
  selection: Selection | null;
  zoom: number;
  viewStart: number;
  history: ClipHistory;
}

const EMPTY_CLIP: ClipState = {
  clip: null,
  name: "",
  selection: null,
  zoom: 1,
  viewStart: 0,
  history: EMPTY_HISTORY,
};

const DECODE_FAILED = "解码失败：不支持的音频格式";

/** One frame for the busy chip to be painted before a long step takes the thread. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

function channelsOf(clip: AudioBuffer): Float32Array[] {
  return Array.from({ length: clip.numberOfChannels }, (_, c) => clip.getChannelData(c));
}

export function useClipEditor() {
  const notify = useAppStore((s) => s.notify);
  const importSongs = useAppStore((s) => s.importSongs);
  const readLocalBlob = useAppStore((s) => s.readLocalBlob);
  const takePendingEditorSongId = useAppStore((s) => s.takePendingEditorSongId);
  const pendingSongId = useAppStore((s) => s.pendingEditorSongId);
  const allSongs = useAppStore((s) => s.songs);
  const songs = useMemo(() => allSongs.filter((song) => !song.deleted_at), [allSongs]);

  const [state, setState] = useState<ClipState>(EMPTY_CLIP);
  const stateRef = useRef(state);
  stateRef.current = state;
  const [busy, setBusy] = useState("");
  const [exportProgress, setExportProgress] = useState<number | null>(null);
  const [fadeIn, setFadeIn] = useState(false);
  const [fadeOut, setFadeOut] = useState(false);
  const [fadeLength, setFadeLength] = useState("1");
  const [curve, setCurve] = useState<FadeCurve>("linear");
  const [joinList, setJoinList] = useState<AudioBuffer[]>([]);
  const [crossfade, setCrossfade] = useState("2");
  const [cursor, setCursor] = useState<number | null>(null);

  const player = useMemo(() => new ClipPlayer(setCursor), []);
  useEffect(() => () => player.close(), [player]);

  const loadClip = useCallback((clip: AudioBuffer, name: string) => {
    setState((s) => ({
      ...s,
      clip,
      name,
      selection: null,
      zoom: 1,
      viewStart: 0,
      history: EMPTY_HISTORY,
    }));
  }, []);

  const loadSong = useCallback(
    async (songId: string) => {
      const row = await readLocalBlob(songId);
      if (!row) {
        notify("该音乐没有本地音源，请先在音乐页导入", "warn");
        return;
      }
      setBusy("解码中…");
      try {
        const buffer = await decodeWithNativeFallback(row.blob);
        const title = songs.find((song) => song.id === songId)?.title;
        loadClip(buffer, title || row.name);
      } catch {
        notify(DECODE_FAILED, "err");
      } finally {
        setBusy("");
      }
    },
    [readLocalBlob, notify, songs, loadClip],
  );

  const loadFile = useCallback(
    async (file: File) => {
      setBusy("解码中…");
      try {
        loadClip(await decodeWithNativeFallback(file), clipNameFromFile(file.name));
      } catch {
        notify(DECODE_FAILED, "err");
      } finally {
        setBusy("");
      }
    },
    [loadClip, notify],
  );

  useEffect(() => {
    if (pendingSongId === null) return;
    const id = takePendingEditorSongId();
    if (id !== null) void loadSong(id);
  }, [pendingSongId, takePendingEditorSongId, loadSong]);

  const runEdit = useCallback(
    async (edit: ClipEdit) => {
      const before = stateRef.current.clip;
      if (!before) return;
      setBusy("处理中…");
      await nextPaint();
      try {
        // Edits never change their input, so the clip itself is the history entry.
        const result = runClipEdit(before, edit);
        setState((s) => ({
          ...s,
          clip: result,
          selection: null,
          history: pushHistory(s.history, before),
        }));
      } catch (error) {
        notify("处理失败：" + engineErrorText(error), "err");
      } finally {
        setBusy("");
      }
    },
    [notify],
  );

  const selectedRange = state.selection ? orderedSelection(state.selection) : null;
  const keepSelection = () => selectedRange && void runEdit({ kind: "keep", range: selectedRange });
  const deleteSelection = () =>
    selectedRange && void runEdit({ kind: "delete", range: selectedRange });
  const applyFade = () =>
    void runEdit({
      kind: "fade",
      fade: { fadeIn, fadeOut, seconds: fadeSeconds(fadeLength), curve },
    });

  const undo = () =>
    setState((s) => {
      const step = s.clip && undoClip(s.history, s.clip);
      return step ? { ...s, ...step } : s;
    });
  const redo = () =>
    setState((s) => {
      const step = s.clip && redoClip(s.history, s.clip);
      return step ? { ...s, ...step } : s;
    });

  const duration = state.clip?.duration ?? 0;
  const visible = viewWindow(duration, state.zoom, state.viewStart);

  const play = (from: number, to: number) => {
    if (state.clip) player.play(state.clip, from, to);
  };
  const playSelection = () => selectedRange && play(selectedRange.start, selectedRange.end);
  const playWindow = () => play(visible.start, visible.end);

  const addToJoin = () => {
    const clip = stateRef.current.clip;
    if (!clip) return;
    const next = [...joinList, clip];
    setJoinList(next);
    notify(`已加入第 ${next.length} 段`, "ok");
  };
  const removeFromJoin = (index: number) =>
    setJoinList((list) => list.filter((_, i) => i !== index));
  const renderJoin = async () => {
    if (joinList.length < 2) {
      notify("请先加入至少 2 段音频", "warn");
      return;
    }
    setBusy("拼接渲染中…");
    try {
      loadClip(await concatAudioBuffers(joinList, crossfadeSeconds(crossfade)), "拼接结果");
      setJoinList([]);
      notify("拼接完成，已加载到编辑器", "ok");
    } catch (error) {
      notify("拼接失败：" + engineErrorText(error), "err");
    } finally {
      setBusy("");
    }
  };

  const exportClip = async (format: "wav" | "mp3") => {
    const { clip, name } = stateRef.current;
    if (!clip) return;
    setBusy("导出中…");
    try {
      let blob: Blob;
      if (format === "wav") {
        await nextPaint();
        blob = encodeWav(channelsOf(clip), clip.sampleRate, 16);
      } else {
        setExportProgress(0);
        blob = await audioBufferToMp3(clip, 320, setExportProgress);
      }
      const fileName = exportFileName(name, format);
      const outcome = await saveBlobOutcome(fileName, blob, [format]);
      if (outcome.answer !== "canceled") {
        const megabytes = (blob.size / 1024 / 1024).toFixed(1);
        const notice = savedNotice(
          outcome,
          fileName,
          `已导出 ${format.toUpperCase()}（${megabytes} MB）`,
        );
        notify(notice.text, notice.kind);
      }
    } catch (error) {
      notify("导出失败：" + engineErrorText(error), "err");
    } finally {
      setExportProgress(null);
      setBusy("");
    }
  };

  const sendToPlaylist = async () => {
    const { clip, name } = stateRef.current;
    if (!clip) return;
    setBusy("发送到歌单…");
    try {
      await nextPaint();
      const wav = encodeWav(channelsOf(clip), clip.sampleRate, 16);
      await importSongs([new File([wav], exportFileName(name, "wav"), { type: "audio/wav" })]);
    } catch (error) {
      notify("发送失败：" + engineErrorText(error), "err");
    } finally {
      setBusy("");
    }
  };

  return {
    ...state,
    songs,
    busy,
    exportProgress,
    duration,
    visible,
    cursor,
    fade: { fadeIn, fadeOut, fadeLength, curve, setFadeIn, setFadeOut, setFadeLength, setCurve },
    join: {
      list: joinList,
      crossfade,
      setCrossfade,
      add: addToJoin,
      remove: removeFromJoin,
      render: renderJoin,
    },
    setSelection: (selection: Selection | null) => setState((s) => ({ ...s, selection })),
    setZoom: (zoom: number, viewStart: number) => setState((s) => ({ ...s, zoom, viewStart })),
    loadSong,
    loadFile,
    keepSelection,
    deleteSelection,
    applyFade,
    undo,
    redo,
    playSelection,
    playWindow,
    stop: () => player.stop(),
    exportClip,
    sendToPlaylist,
  };
}

export type ClipEditor = ReturnType<typeof useClipEditor>;
