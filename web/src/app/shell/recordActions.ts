// Store actions the frame calls that may not be on the store yet: each is looked up on the store
// at call time, so the frame picks an action up as soon as the store provides it.
import { audioEngine } from "../../audio/audioEngine";
import { useAppStore, type AppStore } from "../store/appStore";

export interface RecordActions {
  createPlaylist(name: string): Promise<unknown>;
  renamePlaylist(id: string, name: string): Promise<unknown>;
  deletePlaylist(id: string): Promise<unknown>;
  setActivePlaylist(id: string | null): unknown;
  stopPlay(): unknown;
  warmupPlayback(): unknown;
}

type MaybeActions = AppStore & Partial<RecordActions>;

function store(): MaybeActions {
  return useAppStore.getState() as MaybeActions;
}

export async function createPlaylist(name: string): Promise<void> {
  await store().createPlaylist?.(name);
}

export async function renamePlaylist(id: string, name: string): Promise<void> {
  await store().renamePlaylist?.(id, name);
}

export async function deletePlaylist(id: string): Promise<void> {
  await store().deletePlaylist?.(id);
}

export function setActivePlaylist(id: string): void {
  const s = store();
  if (s.setActivePlaylist) s.setActivePlaylist(id);
  else useAppStore.setState({ activePlaylistId: id });
}

export function stopPlay(): void {
  const s = store();
  if (s.stopPlay) s.stopPlay();
  else audioEngine.stop();
}

export function warmupPlayback(): void {
  store().warmupPlayback?.();
}
