// Calls that bypass the request wrapper: raw byte uploads and the archive download. They renew
// nothing, retry nothing and raise no window event.
import { API_BASE, API_ORIGIN } from "./config";
import { getAppVersion, getDeviceUid, getPlatform } from "./device";
import { ApiError, readEnvelope } from "./errors";
import { KEY, readKey } from "./storage";

// The fixed version text of raw uploads.
const RAW_UPLOAD_VERSION = "1.0.0";

function identityHeaders(version: string): Record<string, string> {
  const headers: Record<string, string> = {
    "X-Device-Id": getDeviceUid(),
    "X-Platform": getPlatform(),
    "X-App-Version": version,
  };
  const token = readKey(KEY.accessToken);
  if (token) headers.Authorization = "Bearer " + token;
  return headers;
}

export async function rawUpload<T>(method: "PUT" | "POST", url: string, file: Blob): Promise<T> {
  const response = await fetch(url, {
    method,
    headers: { "Content-Type": "application/octet-stream", ...identityHeaders(RAW_UPLOAD_VERSION) },
    body: file,
  });
  const envelope = await readEnvelope(response, "上传失败");
  if (envelope.code !== 0) {
    throw new ApiError(envelope.message || "上传失败", response.status, envelope.data);
  }
  return envelope.data as T;
}

/**
 * The address of a raw audio upload handed out by the service. The access token travels with
 * the upload, so an address that would leave the API origin is refused.
 */
export function uploadAddress(uploadUrl: string): string {
  const origin = new URL(API_ORIGIN).origin;
  let target: URL | null = null;
  if (uploadUrl.startsWith("/")) {
    try {
      target = new URL(API_ORIGIN + uploadUrl);
    } catch {
      target = null;
    }
  }
  if (!target || target.origin !== origin) {
    throw new ApiError("上传地址无效", 0);
  }
  return target.href;
}

/** The whole-account snapshot file as a Blob. */
export async function downloadArchive(): Promise<Blob> {
  const response = await fetch(API_BASE + "/sync/archive/download", {
    method: "GET",
    headers: identityHeaders(getAppVersion()),
  });
  if (response.status === 200) return response.blob();
  const envelope = await readEnvelope(response, "下载失败");
  throw new ApiError(envelope.message || "下载失败", response.status, envelope.data);
}
