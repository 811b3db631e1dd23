// The drop zone, which also opens the file chooser when clicked.
import { useRef, useState, type DragEvent } from "react";
import { FILE_INPUT_ACCEPT } from "./convertNames";

export function DropZone({ onFiles }: { onFiles: (files: File[]) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [dragOver, setDragOver] = useState(false);
  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(true);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(false);
    onFiles(Array.from(event.dataTransfer.files));
  };
  return (
    <div
      className={"card convert-drop" + (dragOver ? " over" : "")}
      role="button"
      tabIndex={0}
      onClick={() => input.current?.click()}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") input.current?.click();
      }}
      onDragOver={onDragOver}
      onDragLeave={() => setDragOver(false)}
      onDrop={onDrop}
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
