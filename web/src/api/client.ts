// The one request wrapper of the cloud service: headers, envelope, renewal of an expired
// sign-in and the window events the frame answers.
import { API_BASE } from "./config";
import { getAppVersion, getDeviceUid, getPlatform } from "./device";
import { ApiError, readEnvelope } from "./errors";
import { KEY, readKey, removeKey, writeKey } from "./storage";

export const UNAUTHORIZED_EVENT = "pl:unauthorized";
export const FORCE_UPDATE_EVENT = "pl:force-update";

export type HttpMethod = "GET" | "POST" | "PUT" | "DELETE";

/** Headers of a normal call, computed afresh each time. */
export function buildHeaders(): Record<string, string> {
  const headers: Record<string, string> = {
    "Content-Type": "application/json",
    "X-Device-Id": getDeviceUid(),
    "X-Platform": getPlatform(),
    "X-App-Version": getAppVersion(),
  };
  const token = readKey(KEY.accessToken);
  if (token) headers.Authorization = "Bearer " + token;
  return headers;
}

let pendingRefresh: Promise<string | null> | null = null;

async function renew(): Promise<string | null> {
  const refreshToken = readKey(KEY.refreshToken);
  if (!refreshToken) return null;
  try {
    const response = await fetch(API_BASE + "/auth/token/refresh", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: refreshToken }),
    });
    const envelope = await readEnvelope(response, "");
    if (response.status !== 200 || envelope.code !== 0) return null;
    const data = envelope.data as { access_token?: unknown; refresh_token?: unknown } | undefined;
    if (typeof data?.access_token !== "string" || !data.access_token) return null;
    writeKey(KEY.accessToken, data.access_token);
    if (typeof data.refresh_token === "string" && data.refresh_token) {
      writeKey(KEY.refreshToken, data.refresh_token);
    }
    return data.access_token;
  } catch {
    return null;
  }
}

/** Renews the access token; callers arriving while a renewal runs share its result. */
export function refreshAccessToken(): Promise<string | null> {
  if (!pendingRefresh) {
    pendingRefresh = renew().finally(() => {
      pendingRefresh = null;
    });
  }
  return pendingRefresh;
}

function hasText(value: unknown): boolean {
  return typeof value === "string" && value.length > 0;
}

/** Raises the forced-update event when a 426 reply names a newer version and where to get it. */
function announceForcedUpdate(status: number, data: unknown): void {
  if (status !== 426 || data === null || typeof data !== "object") return;
  const info = data as { latest?: unknown; url?: unknown };
  if (hasText(info.latest) && hasText(info.url)) {
    window.dispatchEvent(new CustomEvent(FORCE_UPDATE_EVENT, { detail: data }));
  }
}

async function send<T>(
  method: HttpMethod,
  path: string,
  body: unknown,
  isRetry: boolean,
): Promise<T> {
  const headers = buildHeaders();
  const init: RequestInit = { method, headers };
  if (body === undefined) delete headers["Content-Type"];
  else init.body = JSON.stringify(body);

  const response = await fetch(API_BASE + path, init);
  const envelope = await readEnvelope(response, "响应解析失败");
  announceForcedUpdate(response.status, envelope.data);

  if (envelope.code === 401) {
    if (!isRetry && !path.startsWith("/auth/") && (await refreshAccessToken())) {
      return send<T>(method, path, body, true);
    }
    removeKey(KEY.accessToken);
    window.dispatchEvent(new CustomEvent(UNAUTHORIZED_EVENT));
  }
  if (envelope.code !== 0) {
    throw new ApiError(envelope.message || "请求失败", response.status, envelope.data);
  }
  return envelope.data as T;
}

/** One call of the service; resolves with the envelope's data or rejects with `ApiError`. */
export function request<T = unknown>(method: HttpMethod, path: string, body?: unknown): Promise<T> {
  return send<T>(method, path, body, false);
}
