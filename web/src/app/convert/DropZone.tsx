// The drop zone, which also opens the file chooser when clicked; the whole view takes the drop
// (useViewDrop) and the zone lights up while files are dragged anywhere over it.
import { useRef, useState, type DragEvent } from "react";
import { FILE_INPUT_ACCEPT } from "./convertNames";

/** Drag handlers for the whole view: files dropped anywhere on it are added. */
export function useViewDrop(onFiles: (files: File[]) => void) {
  const [depth, setDepth] = useState(0);
  const handlers = {
    onDragEnter: (event: DragEvent) => {
      event.preventDefault();
      setDepth((d) => d + 1);
    },
    onDragOver: (event: DragEvent) => event.preventDefault(),
    onDragLeave: () => setDepth((d) => Math.max(0, d - 1)),
    onDrop: (event: DragEvent) => {
      event.preventDefault();
      setDepth(0);
      onFiles(Array.from(event.dataTransfer.files));
    },
  };
  return { dragOver: depth > 0, handlers };
}

export function DropZone({
  onFiles,
  dragOver,
}: {
  onFiles: (files: File[]) => void;
  dragOver: boolean;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div
      className={"card convert-drop" + (dragOver ? " over" : "")}
      role="button"
      tabIndex={0}
      onClick={() => input.current?.click()}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") input.current?.click();
      }}
    >
      拖拽文件到此处，或点击选择
      <input
        ref={input}
        id="convert-file-input"
        type="file"
        multiple
        hidden
        accept={FILE_INPUT_ACCEPT}
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          event.target.value = "";
          if (files.length > 0) onFiles(files);
        }}
      />
    </div>
  );
}
