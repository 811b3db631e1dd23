// How the action modules read and write the one store they are composed into.
import type { AppStore } from "./appStore";

export type SetStore = (partial: Partial<AppStore>) => void;
export type GetStore = () => AppStore;

export interface StoreAccess {
  set: SetStore;
  get: GetStore;
}
