// Files dropped on the desktop program's window hold only their name and size: their bytes
// are read through the asset scheme when asked for. Storage, object URLs and new Blobs see a
// File's own bytes only, so such a file is read into one before it is kept or played.

const DROPPED_FILE = Symbol.for("lumaro.droppedFile");

/** Whether the file is one of a drop on the desktop program's window, not yet read. */
export function isUnreadDroppedFile(file: Blob): boolean {
  return DROPPED_FILE in file;
}

const READ_CHUNK_BYTES = 8 * 1024 * 1024;

/**
 * The file with its bytes in it: a dropped file read in slices, each added to the Blob made so
 * far (which the engine keeps outside the page), so the page never holds the whole file at once;
 * any other file as it is.
 */
export async function fileWithBytes(file: File): Promise<File> {
  if (!isUnreadDroppedFile(file)) return file;
  let read = new Blob([], { type: file.type });
  for (let at = 0; at < file.size; at += READ_CHUNK_BYTES) {
    const part = await file.slice(at, Math.min(file.size, at + READ_CHUNK_BYTES)).arrayBuffer();
    read = new Blob([read, part], { type: file.type });
  }
  return new File([read], file.name, { type: file.type, lastModified: file.lastModified });
}
