// Audio fixtures written by the ffmpeg program, and its probe of what a test produced.
import { execFileSync } from "node:child_process";

/** A stereo tone of `seconds` at `rate`, encoded into `path` with the given codec arguments. */
export function toneFile(
  path,
  { seconds, rate = 44100, frequency = 440, codecArgs },
) {
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=${frequency}:duration=${seconds}:sample_rate=${rate}`,
    "-ac",
    "2",
    ...codecArgs,
    path,
  ]);
  return path;
}

/** The first stream of the file as ffprobe reports it. */
export function probeStream(path) {
  return JSON.parse(
    execFileSync("ffprobe", [
      "-v",
      "error",
      "-show_streams",
      "-of",
      "json",
      path,
    ]),
  ).streams[0];
}
