// Synthesises the demonstration clips: one short piece per stage of a ceremony, each with its
// own key, tempo and colour, as 16-bit mono WAV files. Usage: node demo-clips.mjs OUT_DIR
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { monoWav16 } from "../../tests/e2e-browser/support/wav.mjs";

const RATE = 22050;
const SECONDS = 4;

// Semitones above A4 for each chord; one chord per beat group.
const STAGES = [
  {
    name: "01-暖场-轻柔",
    bpm: 72,
    chords: [
      [-9, -5, -2],
      [-4, 0, 3],
      [-7, -3, 0],
      [-2, 2, 5],
    ],
    bright: 0.2,
  },
  {
    name: "02-开场-欢快",
    bpm: 132,
    chords: [
      [-5, -1, 2],
      [0, 4, 7],
      [-3, 0, 4],
      [2, 5, 9],
    ],
    bright: 0.6,
  },
  {
    name: "03-入场-神圣",
    bpm: 60,
    chords: [
      [-12, -5, 0, 4],
      [-7, -3, 0, 5],
      [-10, -5, -1, 2],
      [-12, -5, 0, 4],
    ],
    bright: 0.35,
  },
  {
    name: "04-誓言-深情",
    bpm: 66,
    chords: [
      [-8, -5, -1],
      [-3, 0, 4],
      [-10, -6, -3],
      [-5, -1, 2],
    ],
    bright: 0.25,
  },
  {
    name: "05-戒指-浪漫",
    bpm: 84,
    chords: [
      [-7, -3, 0, 4],
      [-2, 2, 5],
      [-9, -5, -2, 2],
      [-4, 0, 3],
    ],
    bright: 0.4,
  },
  {
    name: "06-敬茶-温情",
    bpm: 76,
    chords: [
      [-9, -6, -2],
      [-5, -2, 2],
      [-7, -4, 0],
      [-9, -6, -2],
    ],
    bright: 0.3,
  },
  {
    name: "07-祝酒-热烈",
    bpm: 144,
    chords: [
      [-3, 1, 4],
      [2, 5, 9],
      [0, 4, 7],
      [-5, -1, 2],
    ],
    bright: 0.8,
  },
  {
    name: "08-送客-温馨",
    bpm: 80,
    chords: [
      [-12, -8, -5],
      [-7, -3, 0],
      [-10, -7, -3],
      [-12, -8, -5],
    ],
    bright: 0.3,
  },
];

function render(stage) {
  const n = RATE * SECONDS;
  const out = new Float32Array(n);
  const beat = 60 / stage.bpm;
  const chordLength = (SECONDS / stage.chords.length) * RATE;
  stage.chords.forEach((chord, c) => {
    const start = Math.round(c * chordLength);
    for (const semitone of chord) {
      const f = 440 * 2 ** (semitone / 12);
      for (let i = 0; i < chordLength * 1.5 && start + i < n; i++) {
        const t = i / RATE;
        const env = Math.min(1, t / 0.04) * Math.exp(-t * (1.2 + stage.bright));
        const tone =
          Math.sin(2 * Math.PI * f * t) + stage.bright * 0.4 * Math.sin(4 * Math.PI * f * t);
        out[start + i] += (0.36 * env * tone) / chord.length;
      }
    }
  });
  // A soft pulse on every beat, pitched on the chord's root.
  for (let b = 0; b * beat < SECONDS; b++) {
    const start = Math.round(b * beat * RATE);
    const root =
      stage.chords[
        Math.min(stage.chords.length - 1, Math.floor((b * beat) / (SECONDS / stage.chords.length)))
      ][0];
    const f = 440 * 2 ** ((root + 12) / 12);
    for (let i = 0; i < RATE * 0.25 && start + i < n; i++) {
      const t = i / RATE;
      out[start + i] += 0.2 * Math.exp(-t * 14) * Math.sin(2 * Math.PI * f * t);
    }
  }
  // Fade in and out so that no clip starts or ends with a click.
  for (let i = 0; i < RATE * 0.3; i++) {
    const g = i / (RATE * 0.3);
    out[i] *= g;
    out[n - 1 - i] *= g;
  }
  return out;
}

function wav(samples) {
  return monoWav16(RATE, samples.length, (i) => {
    const c = Math.max(-1, Math.min(1, samples[i]));
    return Math.round(c < 0 ? c * 32768 : c * 32767);
  });
}

const dir = process.argv[2];
if (!dir) {
  console.error("usage: node demo-clips.mjs OUT_DIR");
  process.exit(2);
}
mkdirSync(dir, { recursive: true });
for (const stage of STAGES) {
  const bytes = wav(render(stage));
  writeFileSync(join(dir, `${stage.name}.wav`), bytes);
  // The third clip is also served under its short name.
  if (stage.name.startsWith("03-")) writeFileSync(join(dir, "d03.wav"), bytes);
}
