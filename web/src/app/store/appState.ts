// The global store's state: its fields and their values when the page starts.
import { getDeviceUid, getPlatform } from "../../api/device";
import { KEY, readKey } from "../../api/storage";
import type { Branding, UserProfile } from "../../api/types";
import type {
  Client,
  Playlist,
  Rundown,
  RundownItem,
  Script,
  ScriptCategory,
  Setting,
  Song,
  WeddingEvent,
} from "../../data/records";

export type ToastKind = "ok" | "warn" | "err";
export type SyncStatus = "idle" | "syncing" | "conflict" | "offline";

export interface Toast {
  text: string;
  kind: ToastKind;
}

export interface ForcedUpdate {
  current: string;
  latest: string;
  url: string;
  notes: string;
}

export interface RecordLists {
  playlists: Playlist[];
  songs: Song[];
  events: WeddingEvent[];
  clients: Client[];
  scripts: Script[];
  categories: ScriptCategory[];
  rundowns: Rundown[];
  rundownItems: RundownItem[];
}

export interface AppData extends RecordLists {
  booted: boolean;
  /** Nobody was signed in at start, so the sign-in screen shows while the page boots. */
  signInEarly: boolean;
  logged: boolean;
  platform: string;
  profile: UserProfile | null;
  deviceUid: string;
  setting: Setting | null;
  view: string;
  activePlaylistId: string | null;
  activeEventId: string | null;
  activeRundownId: string | null;
  editingEventId: string | null;
  pendingEditorSongId: string | null;
  pendingVocalFile: File | null;
  /** Files of the running import stored so far, shown from the first file on. */
  importProgress: { done: number; total: number } | null;
  cardMode: boolean;
  locked: boolean;
  toast: Toast | null;
  forceUpdate: ForcedUpdate | null;
  syncStatus: SyncStatus;
  pendingOps: number;
  lastSyncAt: number | null;
  /** When another device's records last reached the lists: the sign-in's snapshot, a pull. */
  remoteArrivedAt: number | null;
  conflictCount: number;
  /** Where the conflict copies wait, by the view that lists their kind. */
  conflictPlaces: ConflictPlace[];
  /** Conflict copies of the settings row, listed by the settings view. */
  settingCopies: Setting[];
  branding: Branding;
  currentSongId: string | null;
  playing: boolean;
  loadingSongId: string | null;
  positionMs: number;
  volume: number;
  crossfadeMs: number;
}

export interface ConflictPlace {
  view: string;
  label: string;
  count: number;
}

export const EMPTY_BRANDING: Branding = { name: "", logo_url: "", tagline_en: "" };

export function emptyLists(): RecordLists {
  return {
    playlists: [],
    songs: [],
    events: [],
    clients: [],
    scripts: [],
    categories: [],
    rundowns: [],
    rundownItems: [],
  };
}

export function initialAppData(): AppData {
  return {
    booted: false,
    signInEarly: !readKey(KEY.accessToken),
    logged: false,
    platform: getPlatform(),
    profile: null,
    deviceUid: getDeviceUid(),
    ...emptyLists(),
    setting: null,
    view: "music",
    activePlaylistId: null,
    activeEventId: null,
    activeRundownId: null,
    editingEventId: null,
    pendingEditorSongId: null,
    pendingVocalFile: null,
    importProgress: null,
    cardMode: false,
    locked: false,
    toast: null,
    forceUpdate: null,
    syncStatus: "idle",
    pendingOps: 0,
    lastSyncAt: null,
    remoteArrivedAt: null,
    conflictCount: 0,
    conflictPlaces: [],
    settingCopies: [],
    branding: { ...EMPTY_BRANDING },
    currentSongId: null,
    playing: false,
    loadingSongId: null,
    positionMs: 0,
    volume: 0.85,
    crossfadeMs: 800,
  };
}

/** Branding as three texts, each "" when absent or empty. */
export function normaliseBranding(b: Partial<Branding> | null | undefined): Branding {
  return {
    name: b?.name || "",
    logo_url: b?.logo_url || "",
    tagline_en: b?.tagline_en || "",
  };
}
