// Test-only entry: hands the global store to the browser tests, which drive it as the music
// view will. Built into a folder of its own by the tests; never part of the app bundle.
import { api } from "../src/api/api";
import { useAppStore, resolveSongUrl } from "../src/app/store/appStore";
import { audioEngine } from "../src/audio/audioEngine";
import { localdb } from "../src/data/localdb";

interface FileSpec {
  name: string;
  type: string;
  bytes: number[];
}

const harness = {
  api,
  store: useAppStore,
  localdb,
  audioEngine,
  resolveSongUrl,
  importFiles(files: FileSpec[]) {
    const list = files.map((f) => new File([new Uint8Array(f.bytes)], f.name, { type: f.type }));
    return useAppStore.getState().importSongs(list);
  },
  snapshot() {
    const s = useAppStore.getState();
    return {
      logged: s.logged,
      toast: s.toast,
      songs: s.songs,
      playlists: s.playlists,
      activePlaylistId: s.activePlaylistId,
      currentSongId: s.currentSongId,
      playing: s.playing,
      loadingSongId: s.loadingSongId,
      pendingOps: s.pendingOps,
    };
  },
};

declare global {
  interface Window {
    storeHarness: typeof harness;
  }
}

window.storeHarness = harness;
