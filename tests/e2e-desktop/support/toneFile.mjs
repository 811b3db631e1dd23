// A stereo 16-bit WAV of a tone, made inside the program's page and chosen in a file input as if
// the user had picked it (the file chooser itself is the system's, not the page's).

const CHOOSE_TONE = `
  const [selector, name, seconds, amplitude] = arguments;
  const rate = 44100, frames = Math.round(seconds * rate);
  const bytes = new DataView(new ArrayBuffer(44 + frames * 4));
  const ascii = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF"); bytes.setUint32(4, 36 + frames * 4, true); ascii(8, "WAVEfmt ");
  bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 2, true);
  bytes.setUint32(24, rate, true); bytes.setUint32(28, rate * 4, true);
  bytes.setUint16(32, 4, true); bytes.setUint16(34, 16, true);
  ascii(36, "data"); bytes.setUint32(40, frames * 4, true);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(amplitude * 32767 * Math.sin(i / 12));
    bytes.setInt16(44 + i * 4, v, true); bytes.setInt16(46 + i * 4, -v, true);
  }
  const input = document.querySelector(selector);
  if (!input) return false;
  const files = new DataTransfer();
  files.items.add(new File([bytes.buffer], name, { type: "audio/wav" }));
  input.files = files.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return true;`;

/** Chooses a tone of `seconds` (peak `amplitude`, right channel inverted) in the file input. */
export function chooseToneFile(s, selector, name, seconds, amplitude = 0.37) {
  return s.waitFor(CHOOSE_TONE, { args: [selector, name, seconds, amplitude] });
}

/** Clicks the first enabled button whose trimmed text is `label`. */
export function clickLabelled(s, label) {
  return s.waitFor(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === arguments[0] && !e.disabled);
     if (b) b.click();
     return Boolean(b);`,
    { args: [label] },
  );
}
