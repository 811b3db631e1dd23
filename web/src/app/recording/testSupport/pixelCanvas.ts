// A canvas for tests of partial redraws: each pixel keeps what was drawn over it since it was
// last cleared, as colour and covered share, so two ways of drawing one picture compare equal.

type Rect = [number, number, number, number];

const share = (from: number, to: number, pixel: number) =>
  Math.max(0, Math.min(to, pixel + 1) - Math.max(from, pixel));

export function pixelCanvas(width: number, height: number) {
  const pixels: string[][] = Array.from({ length: height }, () => Array<string>(width).fill(""));
  const touchedRows = new Set<number>();
  const touchedColumns = new Set<number>();
  let path: Rect[] = [];
  let fill = "";
  const each = ([x, y, w, h]: Rect, paint: (row: string[], i: number, covered: number) => void) => {
    for (let r = Math.max(0, Math.floor(y)); r < Math.min(height, Math.ceil(y + h)); r++)
      for (let i = Math.max(0, Math.floor(x)); i < Math.min(width, Math.ceil(x + w)); i++) {
        const covered = Number((share(x, x + w, i) * share(y, y + h, r)).toFixed(4));
        if (covered === 0) continue;
        touchedRows.add(r);
        touchedColumns.add(i);
        paint(pixels[r], i, covered);
      }
  };
  const fillRect = (...rect: Rect) =>
    each(rect, (row, i, covered) => (row[i] += `${fill}*${covered};`));
  const canvas = { width, height } as HTMLCanvasElement;
  const g = {
    canvas,
    set fillStyle(c: string) {
      fill = c;
    },
    clearRect: (...rect: Rect) =>
      each(rect, (row, i, covered) => (row[i] = covered === 1 ? "" : `${row[i]}clear*${covered};`)),
    fillRect,
    beginPath: () => (path = []),
    rect: (...rect: Rect) => path.push(rect),
    fill: () => path.forEach((rect) => fillRect(...rect)),
    // Whole pixels only, as the wave shifts itself.
    drawImage: (
      _c: unknown,
      sx: number,
      sy: number,
      sw: number,
      sh: number,
      dx: number,
      dy: number,
    ) => {
      const from = pixels.map((row) => [...row]);
      for (let r = 0; r < sh; r++) {
        touchedRows.add(dy + r);
        for (let i = 0; i < sw; i++) {
          touchedColumns.add(dx + i);
          pixels[dy + r][dx + i] = from[sy + r][sx + i];
        }
      }
    },
  };
  canvas.getContext = (() => g) as unknown as HTMLCanvasElement["getContext"];
  const taken = (set: Set<number>) => {
    const all = [...set].sort((a, b) => a - b);
    set.clear();
    return all;
  };
  return {
    canvas,
    // One text per row: far quicker to compare than every pixel one by one.
    picture: () => pixels.map((row) => row.join("|")),
    row: (y: number) => pixels[y],
    /** The rows, and the columns, drawn over since the last call. */
    touchedRows: () => taken(touchedRows),
    touchedColumns: () => taken(touchedColumns),
  };
}
