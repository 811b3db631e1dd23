import { describe, expect, it } from "vitest";
import type { Recording } from "../../data/records";
import { recoveredTakes, type FoundSegment } from "./recoverTakes";

const segment = (ms: number, index: number, bytes = 192_000, extra = {}): FoundSegment => ({
  path: `/r/rec-${ms}-${index}.wav`,
  bytes,
  created_ms: ms,
  index,
  sample_rate: 48000,
  channels: 2,
  bit_depth: 16,
  ...extra,
});

const row = (paths: string[]): Recording => ({
  id: "r",
  name: "录音",
  files: paths.map((path) => ({ path, bytes: 1 })),
  size: 45,
  duration: 0,
  sample_rate: 48000,
  bit_depth: 16,
  channels: 2,
  event_id: null,
  created_at: 0,
});

const filesOf = (takes: Recording[]) => takes.map((t) => t.files!.map((f) => f.path));

describe("recoveredTakes", () => {
  it.each([
    {
      what: "one recording's segments make one take",
      found: [segment(1, 0), segment(2, 1), segment(3, 3)],
      takes: [["/r/rec-1-0.wav", "/r/rec-2-1.wav", "/r/rec-3-3.wav"]],
    },
    {
      what: "a next recording starts at index 0",
      found: [segment(1, 0), segment(2, 1), segment(9, 0)],
      takes: [["/r/rec-1-0.wav", "/r/rec-2-1.wav"], ["/r/rec-9-0.wav"]],
    },
    {
      what: "a change of format starts another take",
      found: [segment(1, 0), segment(2, 1, 192_000, { bit_depth: 24 })],
      takes: [["/r/rec-1-0.wav"], ["/r/rec-2-1.wav"]],
    },
    {
      what: "segments a take lists are left out",
      found: [segment(1, 0), segment(2, 1), segment(9, 0)],
      rows: [row(["/r/rec-1-0.wav", "/r/rec-2-1.wav"])],
      takes: [["/r/rec-9-0.wav"]],
    },
    {
      what: "more than one WAV header holds is cut",
      found: [segment(1, 0, 2_200_000_000), segment(2, 1, 2_200_000_000), segment(3, 2, 10)],
      takes: [["/r/rec-1-0.wav"], ["/r/rec-2-1.wav", "/r/rec-3-2.wav"]],
    },
  ])("$what", ({ found, rows = [], takes }) => {
    expect(filesOf(recoveredTakes(found, rows))).toEqual(takes);
  });

  it("gives the length from the bytes and the format", () => {
    const [take] = recoveredTakes(
      [segment(1, 0, 3 * 48000 * 3, { channels: 1, bit_depth: 24 })],
      [],
    );
    expect(take).toMatchObject({ duration: 3, size: 44 + 432000, channels: 1, bit_depth: 24 });
  });
});
