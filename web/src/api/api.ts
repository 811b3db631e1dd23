// Every call the page makes to the cloud service.
import { API_BASE } from "./config";
import { getDeviceUid } from "./device";
import { request } from "./client";
import { downloadArchive, rawUpload, uploadAddress } from "./raw";
import { KEY, readKey } from "./storage";
import type {
  Agreements,
  AiConfig,
  AiGenerateRequest,
  AiTestConfig,
  AppConfig,
  ArchiveCreated,
  ArchiveInfo,
  Branding,
  CloudResetReply,
  CrashReport,
  DeviceInfo,
  FilePrepared,
  LoginReply,
  PullPage,
  PushReply,
  Snapshot,
  TokenPair,
  UpdateInfo,
  UserProfile,
  WireOp,
} from "./types";

const id = encodeURIComponent;

export const api = {
  sendSms: (phone: string) => request<unknown>("POST", "/auth/sms/send", { phone }),

  login(phone: string, code: string, platform: string, device_name: string) {
    const body: Record<string, string> = {
      phone,
      code,
      device_uid: getDeviceUid(),
      platform,
      device_name,
    };
    const previous = readKey(KEY.previousDeviceUid);
    if (previous) body.previous_device_uid = previous;
    return request<LoginReply>("POST", "/auth/sms/login", body);
  },

  logout: () => request<unknown>("POST", "/auth/logout", {}),
  refresh: (refresh_token: string) =>
    request<TokenPair>("POST", "/auth/token/refresh", { refresh_token }),
  devices: () => request<DeviceInfo[]>("GET", "/devices"),
  deviceRemove: (deviceId: string) => request<unknown>("DELETE", "/devices/" + id(deviceId)),
  accountDelete: () => request<unknown>("DELETE", "/auth/account"),
  qrCreate: (device_uid: string) => request<unknown>("POST", "/auth/qrcode/create", { device_uid }),
  qrConfirm: (ticket: string) => request<unknown>("POST", "/auth/qrcode/confirm", { ticket }),

  syncPush: (ops: WireOp[], cursor: number) =>
    request<PushReply>("POST", "/sync/push", { ops, cursor }),
  syncPull: (cursor: number, limit = 200) =>
    request<PullPage>("GET", `/sync/pull?cursor=${id(String(cursor))}&limit=${id(String(limit))}`),
  syncSnapshot: () => request<Snapshot>("GET", "/sync/snapshot"),
  archiveCreate: () => request<ArchiveCreated>("POST", "/sync/archive", {}),
  archiveInfo: () => request<ArchiveInfo | null>("GET", "/sync/archive"),
  archiveDownload: () => downloadArchive(),
  cloudReset: () => request<CloudResetReply>("POST", "/sync/cloud/reset", {}),

  profile: () => request<UserProfile>("GET", "/member/profile"),
  updateProfile: (nickname: string) => request<UserProfile>("PUT", "/member/profile", { nickname }),
  uploadAvatar: (file: Blob) => rawUpload<UserProfile>("PUT", API_BASE + "/member/avatar", file),

  filesUsage: () => request<unknown>("GET", "/files/usage"),
  files: () => request<unknown>("GET", "/files"),
  filesPrepare: (
    file_name: string,
    hash: string,
    size: number,
    mime_type: string,
    kind = "audio",
  ) => request<FilePrepared>("POST", "/files/prepare", { file_name, hash, size, mime_type, kind }),
  async filesUploadRaw(upload_url: string, blob: Blob): Promise<void> {
    await rawUpload<unknown>("POST", uploadAddress(upload_url), blob);
  },
  fileUrl: (fileId: string) => request<{ url: string }>("GET", "/files/" + id(fileId) + "/url"),
  filesDelete: (fileId: string) => request<unknown>("DELETE", "/files/" + id(fileId)),

  crashReport: (report: CrashReport) => request<unknown>("POST", "/logs/crash", report),

  aiGenerate: (payload: AiGenerateRequest) =>
    request<{ text: string }>("POST", "/ai/script/generate", payload),
  aiConfigGet: () => request<AiConfig>("GET", "/ai/config"),
  aiConfigSet(config: Omit<AiConfig, "ai_has_key">) {
    const { ai_api_key, ...rest } = config;
    const body: Record<string, unknown> = { ...rest };
    if (ai_api_key) body.ai_api_key = ai_api_key;
    return request<unknown>("PUT", "/ai/config", body);
  },
  aiPlatformStatus: () => request<unknown>("GET", "/ai/platform-status"),
  aiTest(config: AiTestConfig) {
    const typed = Object.entries(config).filter(
      ([, value]) => typeof value === "string" && value.trim() !== "",
    );
    return request<{ model: string; latency_ms: number }>(
      "POST",
      "/ai/test",
      Object.fromEntries(typed),
    );
  },

  updateCheck: (platform: string, version: string) =>
    request<UpdateInfo>("GET", `/config/update?platform=${id(platform)}&version=${id(version)}`),
  config: () => request<AppConfig>("GET", "/config/app"),
  agreements: () => request<Agreements>("GET", "/agreements"),

  brandingGet: () => request<Branding>("GET", "/member/branding"),
  brandingUpdate: (name: string, tagline_en: string, logo_clear = false) =>
    request<Branding>("PUT", "/member/branding", { name, tagline_en, logo_clear }),
  brandLogoUpload: (file: Blob) =>
    rawUpload<Branding>("PUT", API_BASE + "/member/brand-logo", file),
};
