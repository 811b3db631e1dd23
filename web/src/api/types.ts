// Shapes of the service's replies, as far as the page reads them.
import type { AnyRecord, OpType } from "../data/records";

export interface UserProfile {
  user_id: number | string;
  nickname: string;
  phone_masked: string;
  avatar_url: string;
  cloud_used_bytes?: number;
  cloud_quota_bytes?: number;
}

export interface Branding {
  name: string;
  logo_url: string;
  tagline_en: string;
}

export interface AiConfig {
  ai_provider: "auto" | "platform" | "self";
  ai_api_url: string;
  ai_model: string;
  ai_has_key?: boolean;
  ai_api_key?: string;
}

export interface LoginReply {
  user_id: number | string;
  access_token: string;
  refresh_token: string;
  profile: UserProfile;
  cancelled_delete?: boolean;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

export interface DeviceInfo {
  id: string;
  device_name: string;
  platform: string;
  is_current: boolean;
  last_active_at?: number;
}

export interface WireOp {
  op_id: string;
  entity_type: string;
  entity_id: string;
  op_type: OpType;
  payload: Record<string, unknown> | null;
  base_version: number | null;
}

export interface PushConflict {
  op_id: string;
  entity_type: string;
  entity_id: string;
  server?: AnyRecord | null;
  /**
   * Why the op was not applied: "unknown" (the cloud never held the record), "too_large" (the
   * record is over the cloud's limit); other values settle as conflicts.
   */
  reason?: string;
}

export interface PushReply {
  applied: string[];
  conflicts?: PushConflict[];
}

export interface PulledOp {
  entity_type: string;
  entity_id: string;
  op_type: string;
  payload: Record<string, unknown> | null;
  version: number | null;
}

export interface PullPage {
  ops: PulledOp[];
  next_cursor: number;
  has_more: boolean;
}

export interface Snapshot {
  data: Record<string, AnyRecord[]>;
  seq: number;
}

export interface ArchiveCreated {
  counts: Record<string, number>;
  size: number;
}

export interface ArchiveInfo {
  uploaded_at: number;
  size: number;
}

export interface CloudResetReply {
  deleted: Record<string, number>;
  files_deleted: number;
  archives_deleted: number;
}

export interface FilePrepared {
  file: { id: string };
  upload_url?: string;
}

export interface CrashReport {
  items: { t: number; m: string }[];
  app_version: string;
  platform: string;
  ua: string;
}

export interface AiGenerateRequest {
  requirement: string;
  free: true;
  history: { role: "user" | "assistant"; content: string }[];
}

export interface AiTestConfig {
  ai_api_url?: string;
  ai_api_key?: string;
  ai_model?: string;
}

export interface UpdateInfo {
  force: boolean;
  latest: string;
  url: string;
  notes: string;
  update_available: boolean;
}

export interface AppConfig {
  support: { wechat: string; email: string; qrcode: string };
}

export interface Agreements {
  user: string;
  privacy: string;
}
