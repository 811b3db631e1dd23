// Files dragged onto the music view: the overlay while they hover, the import when dropped.
// Every drag event's default is prevented so the web view never opens a dropped file itself.
import { useRef, useState, type DragEvent } from "react";
import { useAppStore } from "../store/appStore";
import { isAcceptedAudioFile } from "./musicRules";

function announcedAudioCount(event: DragEvent): number {
  const items = [...(event.dataTransfer?.items ?? [])];
  return items.filter(
    (item) => item.kind === "file" && (item.type === "" || item.type.startsWith("audio/")),
  ).length;
}

export function useFileDrop(locked: boolean) {
  const [overlay, setOverlay] = useState(false);
  const [announced, setAnnounced] = useState(0);
  const depth = useRef(0);

  const quiet = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };
  const reset = () => {
    depth.current = 0;
    setOverlay(false);
    setAnnounced(0);
  };

  const handlers = {
    onDragEnter(event: DragEvent) {
      quiet(event);
      depth.current += 1;
      if (locked) return;
      setAnnounced(announcedAudioCount(event));
      setOverlay(true);
    },
    onDragOver(event: DragEvent) {
      quiet(event);
      if (event.dataTransfer) event.dataTransfer.dropEffect = locked ? "none" : "copy";
      const count = announcedAudioCount(event);
      if (!locked && count > 0) setAnnounced(count);
    },
    onDragLeave(event: DragEvent) {
      quiet(event);
      depth.current -= 1;
      if (depth.current <= 0) reset();
    },
    onDrop(event: DragEvent) {
      quiet(event);
      reset();
      const store = useAppStore.getState();
      if (locked) {
        store.notify("歌单已锁定，无法导入", "warn");
        return;
      }
      const files = [...(event.dataTransfer?.files ?? [])].filter(isAcceptedAudioFile);
      if (files.length === 0) {
        store.notify("未识别到音频文件", "warn");
        return;
      }
      void store.importSongs(files);
    },
  };
  return { overlay: overlay && !locked, announced, handlers };
}
