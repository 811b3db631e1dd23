// Small 16-bit mono PCM WAV files for tests, sample by sample.

/** A WAV of `frames` samples at `rate`; `sampleAt(i)` gives each sample as an integer. */
export function monoWav16(rate, frames, sampleAt) {
  const bytes = Buffer.alloc(44 + frames * 2);
  bytes.write("RIFF", 0, "ascii");
  bytes.writeUInt32LE(36 + frames * 2, 4);
  bytes.write("WAVEfmt ", 8, "ascii");
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(1, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 2, 28);
  bytes.writeUInt16LE(2, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write("data", 36, "ascii");
  bytes.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) bytes.writeInt16LE(sampleAt(i), 44 + i * 2);
  return bytes;
}

/** A stereo 16-bit WAV; `sampleAt(i, channel)` gives each sample as an integer. */
export function stereoWav16(rate, frames, sampleAt) {
  const bytes = Buffer.alloc(44 + frames * 4);
  bytes.write("RIFF", 0, "ascii");
  bytes.writeUInt32LE(36 + frames * 4, 4);
  bytes.write("WAVEfmt ", 8, "ascii");
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);
  bytes.writeUInt16LE(2, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 4, 28);
  bytes.writeUInt16LE(4, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write("data", 36, "ascii");
  bytes.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; i++) {
    bytes.writeInt16LE(sampleAt(i, 0), 44 + i * 4);
    bytes.writeInt16LE(sampleAt(i, 1), 46 + i * 4);
  }
  return bytes;
}
