// What the tool views take over from the music view: a song for the editor, a file for vocal
// removal, and the local audio of a song.
import { localdb } from "../../data/localdb";
import type { LocalBlob } from "../../data/records";
import type { StoreAccess } from "./storeAccess";

export interface ToolHandOverActions {
  /** The song handed to the editor, if any; the field is empty afterwards. */
  takePendingEditorSongId(): string | null;
  /** The file handed to vocal removal, if any; the field is empty afterwards. */
  takePendingVocalFile(): File | null;
  /** The audio stored on this device for a song, or null when it lives only in the cloud. */
  readLocalBlob(songId: string): Promise<LocalBlob | null>;
}

export function createToolHandOverActions({ set, get }: StoreAccess): ToolHandOverActions {
  return {
    takePendingEditorSongId() {
      const id = get().pendingEditorSongId;
      if (id !== null) set({ pendingEditorSongId: null });
      return id;
    },
    takePendingVocalFile() {
      const file = get().pendingVocalFile;
      if (file !== null) set({ pendingVocalFile: null });
      return file;
    },
    async readLocalBlob(songId) {
      return (await localdb.localBlobs.get(songId)) ?? null;
    },
  };
}
