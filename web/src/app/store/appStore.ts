// The one global store: state, start-up, sign-in and sign-out, synchronisation and notices,
// composed with the record, playback and import actions.
import { create } from "zustand";
import { api } from "../../api/api";
import { resolveHardwareId, setClientInfo } from "../../api/device";
import { KEY, readKey, removeKey, writeKey } from "../../api/storage";
import type { UpdateInfo, UserProfile } from "../../api/types";
import { clearLocalDb } from "../../data/localdb";
import { enqueue, getCursor, pendingCount, type QueuedChange } from "../../data/queue";
import { takeNewCopies } from "../../data/conflicts";
import { heldRecords } from "../../data/pushBatches";
import { flush, loadSnapshot, pull, syncAll } from "../../data/sync";
import { audioEngine } from "../../audio/audioEngine";
import { nativeInvokeWithLegacy } from "../../native/bridge";
import {
  EMPTY_BRANDING,
  emptyLists,
  initialAppData,
  normaliseBranding,
  type AppData,
  type ToastKind,
} from "./appState";
import { createSongImportActions, type SongImportActions } from "./importSongs";
import { createToolHandOverActions, type ToolHandOverActions } from "./toolHandOver";
import { heldRecordsNotice, TOAST_MS } from "./notices";
import { createPlaybackActions, type PlaybackActions } from "./playback";
import { createRecordActions, type RecordActions } from "./recordActions";
import { withSaveNotices } from "./saveFailures";
import { announceNewCopies } from "./pushPending";
import { activeFields, readLists } from "./reload";
import { clearSongUrlCache } from "./songUrlCache";
import { recoveredNotice, recoverUnlistedTakes } from "./recoverTakes";
import {
  answerWithin,
  forgetProfile,
  lastProfile,
  PROFILE_WAIT_MS,
  rememberProfile,
  retryUntilAnswered,
  unanswered,
} from "./offlineStart";
import { engineErrorText } from "../../lib/engineErrorText";

export { clearLocalDb };
export { conflictText } from "./notices";
export { pushPending } from "./pushPending";
export { activeSongs, resolveSongUrl } from "./songSources";
export { probeDuration } from "./probeDuration";
export { todayStr } from "./todayStr";
export { songUrlCache } from "./songUrlCache";

// The boot in progress or done, if one ran: a sign-in made meanwhile waits for it.
let booting: Promise<void> | null = null;
// Stops asking whether the cloud answers again, for a workbench opened offline.
let stopCloudRetry: (() => void) | null = null;

export interface AppActions {
  boot(): Promise<void>;
  /** Resolves once the boot has ended, whether or not it succeeded; at once when none ran. */
  whenBooted(): Promise<void>;
  reload(): Promise<void>;
  login(phone: string, code: string): Promise<void>;
  logout(): Promise<void>;
  syncNow(): Promise<void>;
  setView(view: string): void;
  setProfile(profile: UserProfile | null): void;
  setBranding(branding: Partial<AppData["branding"]> | null): void;
  openEvent(eventId: string): void;
  openRundown(rundownId: string): void;
  openEventEditor(eventId: string | null): void;
  notify(text: string, kind?: ToastKind): void;
  commit(
    entity_type: string,
    entity_id: string,
    op_type: QueuedChange["op_type"],
    payload: QueuedChange["payload"],
    base_version?: number | null,
  ): Promise<void>;
}

export type AppStore = AppData &
  AppActions &
  RecordActions &
  PlaybackActions &
  SongImportActions &
  ToolHandOverActions;

interface AppInfoReply {
  desktop_kernel?: unknown;
  version?: unknown;
}

let toastSeq = 0;
let reloadSeq = 0;
let latestReload: Promise<void> = Promise.resolve();

/** Wipes the database when a sign-in belongs to another account than the last one. */
async function switchAccountIfNeeded(userId: string): Promise<boolean> {
  if (readKey(KEY.lastUid) === userId) return false;
  await clearLocalDb();
  clearSongUrlCache();
  return true;
}

export const useAppStore = create<AppStore>()((set, get) => {
  // After another account's wipe the lists must not show or queue the previous data.
  const forgetLists = () => set({ ...emptyLists(), setting: null, activePlaylistId: null });

  async function desktopStartup(): Promise<void> {
    const invoke = nativeInvokeWithLegacy();
    if (!invoke) return;
    const info = await invoke<AppInfoReply | null>("get_app_info");
    if (!info || !info.desktop_kernel) return;
    const platform = /Mac|iPhone|iPad/i.test(navigator.userAgent) ? "mac" : "win";
    const version = typeof info.version === "string" ? info.version : "";
    writeKey(KEY.platform, platform);
    writeKey("pl_desktop_kernel", JSON.stringify(info));
    if (version) writeKey(KEY.appVersion, version);
    setClientInfo(platform, version);
    set({ platform });
    try {
      const current = version || "0.0.0";
      const update: UpdateInfo & { current?: string } = await api.updateCheck(platform, current);
      if (update.force) {
        set({
          forceUpdate: {
            current: update.current ?? current,
            latest: update.latest,
            url: update.url,
            notes: update.notes,
          },
        });
      } else if (update.update_available) {
        get().notify(`发现新版本 v${update.latest}，前往 设置 → 关于 可下载更新`, "ok");
      }
    } catch {
      // The update check is advisory.
    }
  }

  async function loadBranding(): Promise<void> {
    try {
      set({ branding: normaliseBranding(await api.brandingGet()) });
    } catch {
      // Branding keeps its value.
    }
  }

  // A sync that brought another device's records into the lists, stamped for the badge and the
  // reminders alike.
  function syncedNow(): Pick<AppData, "lastSyncAt" | "remoteArrivedAt"> {
    const now = Date.now();
    return { lastSyncAt: now, remoteArrivedAt: now };
  }

  // The start-up synchronisation, once the profile has loaded.
  async function syncAtStart(): Promise<void> {
    await loadBranding();
    try {
      if ((await getCursor()) > 0) {
        await flush();
        await pull();
      } else {
        await loadSnapshot();
      }
      await get().reload();
      set(syncedNow());
      await announceNewCopies({ set, get });
    } catch {
      // Start-up sync is best effort; the lists keep what the first reload read.
    }
  }

  async function signedInAs(profile: UserProfile): Promise<void> {
    const userId = String(profile.user_id);
    if (await switchAccountIfNeeded(userId)) forgetLists();
    writeKey(KEY.lastUid, userId);
    rememberProfile(profile);
  }

  // The cloud gave no answer: the last account's workbench opens on the local data, and syncs
  // once the cloud answers again. False when there is no such account to open.
  function openOffline(): boolean {
    const profile = lastProfile();
    if (!profile) return false;
    set({ profile, logged: true, syncStatus: "offline" });
    get().notify("暂时连不上云端，已用本机数据打开工作台，联网后会自动同步", "warn");
    stopCloudRetry?.();
    stopCloudRetry = retryUntilAnswered(async () => {
      if (!get().logged) return true;
      let answer: UserProfile;
      try {
        answer = await answerWithin(api.profile(), PROFILE_WAIT_MS);
      } catch (error) {
        // A refusal signs out through the frame; only silence is worth asking again.
        return !unanswered(error);
      }
      if (String(answer.user_id) !== readKey(KEY.lastUid)) {
        set({ logged: false, profile: null });
        return true;
      }
      rememberProfile(answer);
      set({ profile: answer, syncStatus: "idle" });
      await syncAtStart();
      return true;
    });
    return true;
  }

  async function restoreSession(): Promise<void> {
    let profile: UserProfile;
    try {
      profile = await answerWithin(api.profile(), PROFILE_WAIT_MS);
    } catch (error) {
      if (unanswered(error) && openOffline()) return;
      set({ logged: false, profile: null });
      return;
    }
    try {
      await signedInAs(profile);
    } catch {
      set({ logged: false, profile: null });
      return;
    }
    set({ profile, logged: true });
    await syncAtStart();
  }

  // A take whose program ended before it was saved is listed again, and said so once.
  async function recoverTakes(): Promise<void> {
    try {
      const takes = await recoverUnlistedTakes();
      if (takes.length > 0) get().notify(recoveredNotice(takes), "warn");
    } catch (error) {
      get().notify(
        `找回上次未保存的录音失败：${engineErrorText(error)}（录音文件仍留在录音文件夹中）`,
        "err",
      );
    }
  }

  // The lists depend on neither the device nor the shell, so they are read meanwhile; the
  // shell's start-up needs the device id in place first.
  async function bootSteps(): Promise<void> {
    const lists = get().reload();
    lists.catch(() => undefined);
    set({ deviceUid: await resolveHardwareId() });
    try {
      await desktopStartup();
    } catch {
      // Without an answering shell the page runs as the web build.
    }
    await lists;
    await recoverTakes();
    if (readKey(KEY.accessToken)) await restoreSession();
    const defaults = get().setting?.playback_defaults;
    if (defaults) {
      if (defaults.default_volume !== undefined) set({ volume: defaults.default_volume });
      if (defaults.crossfade_ms !== undefined) set({ crossfadeMs: defaults.crossfade_ms });
    }
    set({ booted: true });
  }

  const access = { set, get };

  return {
    ...initialAppData(),
    ...withSaveNotices(createRecordActions(access), (text, kind) => get().notify(text, kind)),
    ...createPlaybackActions(access),
    ...createSongImportActions(access),
    ...createToolHandOverActions(access),

    boot() {
      // A sign-in typed while the page boots waits for it; a failed boot shows no sign-in.
      booting = bootSteps().catch((error: unknown) => {
        set({ signInEarly: false });
        throw error;
      });
      return booting;
    },

    whenBooted() {
      return booting
        ? booting.then(
            () => undefined,
            () => undefined,
          )
        : Promise.resolve();
    },

    async reload() {
      // Overlapping re-reads: the one started last holds every write made before it, so an
      // earlier read finishing later must not put older lists back.
      const seq = ++reloadSeq;
      const read = readLists().then((fields) => {
        if (seq === reloadSeq)
          set({ ...fields, ...activeFields(get().activePlaylistId, fields.playlists) });
      });
      latestReload = read;
      await read;
      // An overtaken read resolves only once the newest lists are in the state.
      let newest = latestReload;
      while (newest !== read) {
        await newest;
        if (newest === latestReload) break;
        newest = latestReload;
      }
    },

    async login(phone, code) {
      await get().whenBooted();
      const deviceName = navigator.platform || "Web";
      const reply = await api.login(phone, code, get().platform, deviceName);
      const userId = String(reply.user_id);
      if (await switchAccountIfNeeded(userId)) forgetLists();
      writeKey(KEY.accessToken, reply.access_token);
      writeKey(KEY.refreshToken, reply.refresh_token);
      writeKey(KEY.lastUid, userId);
      rememberProfile(reply.profile);
      removeKey(KEY.previousDeviceUid);
      set({ logged: true, profile: reply.profile });
      await loadBranding();
      const counts = await loadSnapshot();
      await get().reload();
      set(syncedNow());
      if (reply.cancelled_delete) {
        get().notify("欢迎回来！注销申请已撤销，你的数据完好无损", "ok");
      } else if (await announceNewCopies({ set, get })) {
        // Changes kept as copies matter more than the count.
      } else {
        const total = Object.values(counts).reduce((sum, n) => sum + n, 0);
        get().notify(`已同步 ${total} 条数据`, "ok");
      }
    },

    async logout() {
      try {
        await api.logout();
      } catch {
        // Signing out locally must not depend on the network.
      }
      removeKey(KEY.accessToken);
      removeKey(KEY.refreshToken);
      forgetProfile();
      stopCloudRetry?.();
      stopCloudRetry = null;
      audioEngine.stop();
      try {
        await clearLocalDb();
      } catch {
        console.warn("[logout] 清空本地库失败，已尽量重置界面态");
      }
      clearSongUrlCache();
      set({
        logged: false,
        profile: null,
        currentSongId: null,
        playing: false,
        loadingSongId: null,
        positionMs: 0,
        ...emptyLists(),
        setting: null,
        activePlaylistId: null,
        activeEventId: null,
        activeRundownId: null,
        editingEventId: null,
        pendingEditorSongId: null,
        pendingVocalFile: null,
        cardMode: false,
        locked: false,
        pendingOps: 0,
        lastSyncAt: null,
        remoteArrivedAt: null,
        conflictCount: 0,
        conflictPlaces: [],
        settingCopies: [],
        syncStatus: "idle",
        branding: { ...EMPTY_BRANDING },
      });
    },

    async syncNow() {
      if (!get().logged) return;
      set({ syncStatus: "syncing" });
      try {
        const r = await syncAll();
        await get().reload();
        set({ syncStatus: r.conflicts ? "conflict" : "idle", ...syncedNow() });
        // Copies the pull made count as well as those of the push.
        const copies = Math.max(r.conflicts, takeNewCopies());
        const held = heldRecords();
        if (held.length > 0) {
          get().notify(heldRecordsNotice(held), "warn");
        } else if (copies > 0) {
          get().notify(`有 ${copies} 条内容在其他设备被修改，已保留冲突副本`, "warn");
        } else if (r.skipped) {
          get().notify(
            `同步完成（上传 ${r.applied} / 下载 ${r.pulled}），跳过 ${r.skipped} 条格式不符的数据`,
            "warn",
          );
        } else if (r.applied || r.pulled) {
          get().notify(`同步完成（上传 ${r.applied} / 下载 ${r.pulled}）`, "ok");
        }
      } catch {
        set({ syncStatus: "offline" });
        get().notify("同步失败，请检查网络后重试", "warn");
      }
    },

    setView: (view) => set({ view }),
    setProfile: (profile) => set({ profile }),
    setBranding: (branding) => set({ branding: normaliseBranding(branding) }),
    openEvent: (eventId) => set({ activeEventId: eventId, view: "event" }),
    openRundown: (rundownId) => set({ activeRundownId: rundownId, view: "stage" }),
    openEventEditor: (eventId) => set({ editingEventId: eventId, view: "schedule" }),

    notify(text, kind = "ok") {
      const seq = ++toastSeq;
      set({ toast: { text, kind } });
      setTimeout(() => {
        if (seq === toastSeq) set({ toast: null });
      }, TOAST_MS);
    },

    async commit(entity_type, entity_id, op_type, payload, base_version) {
      await enqueue({
        entity_type,
        entity_id,
        op_type,
        payload,
        base_version: base_version ?? null,
      });
      set({ pendingOps: await pendingCount() });
    },
  };
});

/** Warms the decode cache with the first songs of the active playlist, once per page. */
export function warmupPlayback(): void {
  useAppStore.getState().warmupPlayback();
}
