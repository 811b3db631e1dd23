// A large file read whole holds the page for tens of milliseconds in one task; read in slices,
// each slice is its own short task and the page keeps answering between them.

export const READ_SLICE_BYTES = 256 * 1024;

function causeText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The file's bytes, read `sliceBytes` at a time into one array; rejects naming the failing offset. */
export async function readInSlices(
  file: Blob,
  sliceBytes: number = READ_SLICE_BYTES,
): Promise<Uint8Array> {
  const size = file.size;
  const bytes = new Uint8Array(size);
  for (let at = 0; at < size; at += sliceBytes) {
    const expected = Math.min(sliceBytes, size - at);
    let piece: ArrayBuffer;
    try {
      piece = await file.slice(at, at + expected).arrayBuffer();
    } catch (error) {
      throw new Error(`读取源文件失败（第 ${at} 字节处）：${causeText(error)}`);
    }
    if (piece.byteLength !== expected)
      throw new Error(`读取源文件失败（第 ${at} 字节处）：文件在读取时改变了`);
    bytes.set(new Uint8Array(piece), at);
  }
  return bytes;
}
