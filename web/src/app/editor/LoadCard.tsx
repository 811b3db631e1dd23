// Where a clip comes from: a library song or an audio file.
import { clipInfoText } from "./editorMath";
import type { ClipEditor } from "./useClipEditor";

export function LoadCard({ editor }: { editor: ClipEditor }) {
  return (
    <div className="card row wrap clip-load">
      <label className="clip-field">
        <span className="tiny">从音乐库载入</span>
        <select
          className="input clip-song-select"
          value=""
          disabled={editor.busy !== ""}
          onChange={(event) => event.target.value && void editor.loadSong(event.target.value)}
        >
          <option value="">选择音乐…</option>
          {editor.songs.map((song) => (
            <option key={song.id} value={song.id}>
              {song.title}
            </option>
          ))}
        </select>
      </label>
      <label className="btn sm">
        上传音频文件
        <input
          type="file"
          accept="audio/*"
          hidden
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file) void editor.loadFile(file);
          }}
        />
      </label>
      {editor.busy && <span className="chip">{editor.busy}</span>}
      {editor.exportProgress !== null && (
        <div className="progress clip-export-progress" title="MP3 编码进度">
          <div className="bar" style={{ width: `${Math.round(editor.exportProgress * 100)}%` }} />
        </div>
      )}
      {editor.clip && <span className="chip ok">{clipInfoText(editor.name, editor.clip)}</span>}
    </div>
  );
}
