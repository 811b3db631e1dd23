// The three edits of the clip editor, each a new buffer made from the clip as it is.
import {
  applyFades,
  cutAudioBuffer,
  sliceAudioBuffer,
  type FadeCurve,
} from "../../audio/bufferOps";
import type { TimeRange } from "./editorMath";

export interface FadeSettings {
  fadeIn: boolean;
  fadeOut: boolean;
  seconds: number;
  curve: FadeCurve;
}

export type ClipEdit =
  | { kind: "keep"; range: TimeRange }
  | { kind: "delete"; range: TimeRange }
  | { kind: "fade"; fade: FadeSettings };

export function runClipEdit(clip: AudioBuffer, edit: ClipEdit): AudioBuffer {
  switch (edit.kind) {
    case "keep":
      return sliceAudioBuffer(clip, edit.range.start, edit.range.end);
    case "delete":
      return cutAudioBuffer(clip, edit.range.start, edit.range.end);
    case "fade": {
      // The fades always treat the ends of the whole clip, never the selection.
      const { fadeIn, fadeOut, seconds, curve } = edit.fade;
      return applyFades(clip, fadeIn ? seconds : 0, fadeOut ? seconds : 0, curve);
    }
  }
}
