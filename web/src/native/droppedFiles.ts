// Files dropped on the desktop program's window hold only their name and size: their bytes
// are read through the asset scheme when asked for. Storage, object URLs and new Blobs see a
// File's own bytes only, so such a file is read into one before it is kept or played.

const DROPPED_FILE = Symbol.for("lumaro.droppedFile");

/** Whether the file is one of a drop on the desktop program's window, not yet read. */
export function isUnreadDroppedFile(file: Blob): boolean {
  return DROPPED_FILE in file;
}

/** The file with its bytes in it: a dropped file read whole, any other file as it is. */
export async function fileWithBytes(file: File): Promise<File> {
  if (!isUnreadDroppedFile(file)) return file;
  return new File([await file.arrayBuffer()], file.name, {
    type: file.type,
    lastModified: file.lastModified,
  });
}
