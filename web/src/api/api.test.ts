import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fail, installFakeFetch, ok, type FakeCall } from "../test/fakeFetch";

const BASE = "http://127.0.0.1:8787/v1";

// Each test loads the client afresh, so in-memory overrides and a pending renewal never leak.
async function load() {
  vi.resetModules();
  const [{ api }, client, device, errors] = await Promise.all([
    import("./api"),
    import("./client"),
    import("./device"),
    import("./errors"),
  ]);
  return { api, ...client, ...device, ...errors };
}

function listen(name: string) {
  const events: CustomEvent[] = [];
  const onEvent = (e: Event) => events.push(e as CustomEvent);
  window.addEventListener(name, onEvent);
  return { events, stop: () => window.removeEventListener(name, onEvent) };
}

beforeEach(() => {
  localStorage.clear();
  delete window.__LUMARO__;
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe("device identity", () => {
  const web = "web-abc123";
  it.each([
    {
      case: "web id replaced by hardware id",
      stored: web,
      answer: "hw-win-0A1B",
      uid: "hw-win-0A1B",
      previous: web,
    },
    { case: "no stored id", stored: null, answer: "hw-mac-77", uid: "hw-mac-77", previous: "" },
    {
      case: "older hardware id replaced",
      stored: "hw-win-OLD",
      answer: "hw-win-NEW",
      uid: "hw-win-NEW",
      previous: null,
    },
    {
      case: "same hardware id",
      stored: "hw-win-SAME",
      answer: "hw-win-SAME",
      uid: "hw-win-SAME",
      previous: null,
    },
    { case: "answer without hw prefix", stored: web, answer: "win-0A1B", uid: web, previous: null },
    { case: "other platform prefix", stored: web, answer: "hw-linux-1", uid: web, previous: null },
    { case: "empty answer", stored: web, answer: "", uid: web, previous: null },
    { case: "answer not a text", stored: web, answer: 42, uid: web, previous: null },
    { case: "native call fails", stored: web, answer: new Error("boom"), uid: web, previous: null },
  ])("$case", async ({ stored, answer, uid, previous }) => {
    if (stored) localStorage.setItem("pl_device_uid", stored);
    const invoke = vi.fn(async () => {
      if (answer instanceof Error) throw "native failure";
      return answer;
    });
    window.__LUMARO__ = { core: { invoke } };
    const { resolveHardwareId } = await load();

    expect(await resolveHardwareId()).toBe(uid);
    expect(invoke).toHaveBeenCalledWith("hardware_id");
    expect(localStorage.getItem("pl_device_uid")).toBe(uid);
    expect(localStorage.getItem("pl_previous_device_uid")).toBe(previous);
  });

  it("uses the older invoke place and sends the replaced web id once at sign-in", async () => {
    localStorage.setItem("pl_device_uid", "web-old");
    window.__LUMARO__ = { invoke: async () => "hw-win-AB" };
    const { resolveHardwareId, api } = await load();
    expect(await resolveHardwareId()).toBe("hw-win-AB");

    const calls = installFakeFetch(() => ok({}));
    await api.login("13800138000", "123456", "win", "Linux");
    expect(calls[0].body).toEqual({
      phone: "13800138000",
      code: "123456",
      device_uid: "hw-win-AB",
      platform: "win",
      device_name: "Linux",
      previous_device_uid: "web-old",
    });
    localStorage.removeItem("pl_previous_device_uid");
    await api.login("13800138000", "123456", "win", "Linux");
    expect(calls[1].body).not.toHaveProperty("previous_device_uid");
  });

  it("keeps the web id without a bridge, creating one once", async () => {
    const { resolveHardwareId, getDeviceUid } = await load();
    const id = await resolveHardwareId();
    expect(id).toMatch(/^web-[0-9a-z]+$/);
    expect(getDeviceUid()).toBe(id);
  });

  it.each([
    { case: "browser", bridge: false, stored: null, override: null, ua: "X11", platform: "web" },
    {
      case: "shell on Windows",
      bridge: true,
      stored: null,
      override: null,
      ua: "Windows NT",
      platform: "win",
    },
    {
      case: "shell on a Mac",
      bridge: true,
      stored: null,
      override: null,
      ua: "Macintosh",
      platform: "mac",
    },
    {
      case: "stored platform",
      bridge: false,
      stored: "win",
      override: null,
      ua: "X11",
      platform: "win",
    },
    {
      case: "override first",
      bridge: true,
      stored: "win",
      override: "mac",
      ua: "X11",
      platform: "mac",
    },
  ])("platform: $case", async ({ bridge, stored, override, ua, platform }) => {
    if (bridge) window.__LUMARO__ = { core: { invoke: async () => null } };
    if (stored) localStorage.setItem("pl_platform", stored);
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    const { getPlatform, setClientInfo } = await load();
    if (override) setClientInfo(override, "");
    expect(getPlatform()).toBe(platform);
    vi.restoreAllMocks();
  });

  it("version: override, else stored, else 0.0.0; an empty version keeps the override", async () => {
    const { getAppVersion, setClientInfo } = await load();
    expect(getAppVersion()).toBe("0.0.0");
    localStorage.setItem("pl_app_version", "0.2.20");
    expect(getAppVersion()).toBe("0.2.20");
    setClientInfo("win", "0.2.22");
    setClientInfo("win", "");
    expect(getAppVersion()).toBe("0.2.22");
  });
});

describe("headers per request class", () => {
  const identity = { "X-Device-Id": "web-dev", "X-Platform": "web", "X-App-Version": "0.2.22" };
  const auth = { Authorization: "Bearer AT" };

  beforeEach(() => {
    localStorage.setItem("pl_device_uid", "web-dev");
    localStorage.setItem("pl_app_version", "0.2.22");
    localStorage.setItem("pl_access_token", "AT");
  });

  type Api = Awaited<ReturnType<typeof load>>["api"];
  const blob = new Blob([new Uint8Array([1, 2, 3])]);
  it.each<{
    call: string;
    run: (api: Api) => Promise<unknown>;
    method: string;
    path: string;
    headers: Record<string, string>;
    body?: unknown;
  }>([
    {
      call: "GET profile",
      run: (a) => a.profile(),
      method: "GET",
      path: "/member/profile",
      headers: { ...identity, ...auth },
    },
    {
      call: "DELETE device",
      run: (a) => a.deviceRemove("d1"),
      method: "DELETE",
      path: "/devices/d1",
      headers: { ...identity, ...auth },
    },
    {
      call: "logout",
      run: (a) => a.logout(),
      method: "POST",
      path: "/auth/logout",
      headers: { "Content-Type": "application/json", ...identity, ...auth },
      body: {},
    },
    {
      call: "archiveCreate",
      run: (a) => a.archiveCreate(),
      method: "POST",
      path: "/sync/archive",
      headers: { "Content-Type": "application/json", ...identity, ...auth },
      body: {},
    },
    {
      call: "cloudReset",
      run: (a) => a.cloudReset(),
      method: "POST",
      path: "/sync/cloud/reset",
      headers: { "Content-Type": "application/json", ...identity, ...auth },
      body: {},
    },
    {
      call: "PUT nickname",
      run: (a) => a.updateProfile("阿杰"),
      method: "PUT",
      path: "/member/profile",
      headers: { "Content-Type": "application/json", ...identity, ...auth },
      body: { nickname: "阿杰" },
    },
    {
      call: "avatar upload",
      run: (a) => a.uploadAvatar(blob),
      method: "PUT",
      path: "/member/avatar",
      headers: {
        "Content-Type": "application/octet-stream",
        ...identity,
        "X-App-Version": "1.0.0",
        ...auth,
      },
      body: blob,
    },
    {
      call: "logo upload",
      run: (a) => a.brandLogoUpload(blob),
      method: "PUT",
      path: "/member/brand-logo",
      headers: {
        "Content-Type": "application/octet-stream",
        ...identity,
        "X-App-Version": "1.0.0",
        ...auth,
      },
      body: blob,
    },
    {
      call: "audio upload",
      run: (a) => a.filesUploadRaw("/v1/files/f_1/upload", blob),
      method: "POST",
      path: "/files/f_1/upload",
      headers: {
        "Content-Type": "application/octet-stream",
        ...identity,
        "X-App-Version": "1.0.0",
        ...auth,
      },
      body: blob,
    },
    {
      call: "archive download",
      run: (a) => a.archiveDownload(),
      method: "GET",
      path: "/sync/archive/download",
      headers: { ...identity, ...auth },
    },
  ])("$call", async ({ run, method, path, headers, body }) => {
    const { api } = await load();
    const calls = installFakeFetch(() => ok({}));
    await run(api);
    expect(calls).toHaveLength(1);
    expect(calls[0]).toEqual({ url: BASE + path, method, headers, body });
  });

  it("leaves Authorization out without a stored token", async () => {
    localStorage.removeItem("pl_access_token");
    const { api, buildHeaders } = await load();
    const calls = installFakeFetch(() => ok({}));
    await api.devices();
    await api.uploadAvatar(blob);
    expect(calls.map((c) => "Authorization" in c.headers)).toEqual([false, false]);
    expect(buildHeaders()).toEqual({ "Content-Type": "application/json", ...identity });
  });

  it("encodes ids and query values placed in addresses", async () => {
    const { api } = await load();
    const calls = installFakeFetch(() => ok({ url: "x" }));
    await api.deviceRemove("a/../b?c=1");
    await api.fileUrl("f 1#x");
    await api.filesDelete("../../auth/account");
    await api.updateCheck("win", "1.0 beta&x=1");
    await api.syncPull(12);
    expect(calls.map((c) => c.url.slice(BASE.length))).toEqual([
      "/devices/a%2F..%2Fb%3Fc%3D1",
      "/files/f%201%23x/url",
      "/files/..%2F..%2Fauth%2Faccount",
      "/config/update?platform=win&version=1.0%20beta%26x%3D1",
      "/sync/pull?cursor=12&limit=200",
    ]);
  });

  it.each([
    {
      case: "typed key sent",
      config: { ai_provider: "self", ai_api_url: "u", ai_model: "m", ai_api_key: "k" },
      body: { ai_provider: "self", ai_api_url: "u", ai_model: "m", ai_api_key: "k" },
    },
    {
      case: "no key typed",
      config: { ai_provider: "auto", ai_api_url: "", ai_model: "", ai_api_key: "" },
      body: { ai_provider: "auto", ai_api_url: "", ai_model: "" },
    },
  ] as const)("aiConfigSet: $case", async ({ config, body }) => {
    const { api } = await load();
    const calls = installFakeFetch(() => ok());
    await api.aiConfigSet(config);
    expect(calls[0].body).toEqual(body);
  });

  it("aiTest sends only the fields that are not blank", async () => {
    const { api } = await load();
    const calls = installFakeFetch(() => ok({ model: "m", latency_ms: 3 }));
    await api.aiTest({ ai_api_url: "  ", ai_api_key: "k", ai_model: "" });
    await api.aiTest({});
    expect(calls.map((c) => c.body)).toEqual([{ ai_api_key: "k" }, {}]);
  });
});

describe("replies", () => {
  it.each([
    {
      case: "HTML page",
      reply: { status: 200, body: "<!doctype html><p>gateway</p>" },
      message: "响应解析失败",
      status: 200,
      data: undefined,
    },
    {
      case: "failure with message",
      reply: fail(400, 40001, "手机号格式不正确", { field: "phone" }),
      message: "手机号格式不正确",
      status: 400,
      data: { field: "phone" },
    },
    {
      case: "failure without message",
      reply: fail(500, 50000),
      message: "请求失败",
      status: 500,
      data: undefined,
    },
    {
      case: "JSON without code",
      reply: { status: 502, body: { error: "bad gateway" } },
      message: "请求失败",
      status: 502,
      data: undefined,
    },
  ])("$case rejects with ApiError", async ({ reply, message, status, data }) => {
    const { api, ApiError } = await load();
    installFakeFetch(() => reply);
    const error = await api.profile().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status, data });
  });

  it("code 0 succeeds whatever the HTTP status", async () => {
    const { api } = await load();
    installFakeFetch(() => ({ status: 500, body: { code: 0, data: { nickname: "n" } } }));
    expect(await api.profile()).toEqual({ nickname: "n" });
  });

  it("passes a network failure through unchanged", async () => {
    const { api } = await load();
    const offline = new TypeError("Failed to fetch");
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(offline)),
    );
    await expect(api.profile()).rejects.toBe(offline);
  });

  it.each([
    {
      case: "latest and url",
      status: 426,
      body: {
        code: 42600,
        message: "当前版本过低",
        data: { latest: "0.3.0", url: "https://x/d", current: "0.1.0" },
      },
      fired: true,
      resolves: false,
    },
    {
      case: "success body on 426",
      status: 426,
      body: { code: 0, data: { latest: "0.3.0", url: "https://x/d" } },
      fired: true,
      resolves: true,
    },
    {
      case: "no url",
      status: 426,
      body: { code: 42600, message: "当前版本过低", data: { latest: "0.3.0" } },
      fired: false,
      resolves: false,
    },
    {
      case: "empty latest",
      status: 426,
      body: { code: 42600, data: { latest: "", url: "https://x/d" } },
      fired: false,
      resolves: false,
    },
    {
      case: "not 426",
      status: 400,
      body: { code: 40000, data: { latest: "0.3.0", url: "https://x/d" } },
      fired: false,
      resolves: false,
    },
  ])("426: $case", async ({ status, body, fired, resolves }) => {
    const { api } = await load();
    installFakeFetch(() => ({ status, body }));
    const updates = listen("pl:force-update");
    const outcome = await api.profile().then(
      () => "resolved",
      () => "rejected",
    );
    updates.stop();
    expect(outcome).toBe(resolves ? "resolved" : "rejected");
    expect(updates.events.map((e) => e.detail)).toEqual(fired ? [body.data] : []);
  });
});

describe("renewal of an expired sign-in", () => {
  const expired = fail(401, 401, "登录已过期，请重新登录");

  beforeEach(() => {
    localStorage.setItem("pl_access_token", "OLD");
    localStorage.setItem("pl_refresh_token", "R1");
  });

  function server(refresh: (call: FakeCall) => ReturnType<typeof ok>, valid = "NEW") {
    return installFakeFetch((call) => {
      if (call.url.endsWith("/auth/token/refresh")) return refresh(call);
      return call.headers.Authorization === "Bearer " + valid ? ok({ nickname: "n" }) : expired;
    });
  }

  it("renews once with only Content-Type, stores both tokens and retries", async () => {
    const { api } = await load();
    const calls = server(() => ok({ access_token: "NEW", refresh_token: "R2" }));
    const signedOut = listen("pl:unauthorized");

    expect(await api.profile()).toEqual({ nickname: "n" });
    signedOut.stop();
    expect(calls.map((c) => c.url.slice(BASE.length))).toEqual([
      "/member/profile",
      "/auth/token/refresh",
      "/member/profile",
    ]);
    expect(calls[1].headers).toEqual({ "Content-Type": "application/json" });
    expect(calls[1].body).toEqual({ refresh_token: "R1" });
    expect(localStorage.getItem("pl_access_token")).toBe("NEW");
    expect(localStorage.getItem("pl_refresh_token")).toBe("R2");
    expect(signedOut.events).toHaveLength(0);
  });

  it("401 on the retry: no second renewal, access token dropped, one event", async () => {
    const { api } = await load();
    const calls = server(() => ok({ access_token: "STILL-BAD", refresh_token: "R2" }));
    const signedOut = listen("pl:unauthorized");

    await expect(api.profile()).rejects.toMatchObject({
      message: "登录已过期，请重新登录",
      status: 401,
    });
    signedOut.stop();
    expect(calls.filter((c) => c.url.endsWith("/auth/token/refresh"))).toHaveLength(1);
    expect(calls).toHaveLength(3);
    expect(localStorage.getItem("pl_access_token")).toBeNull();
    expect(localStorage.getItem("pl_refresh_token")).toBe("R2");
    expect(signedOut.events).toHaveLength(1);
  });

  it.each([
    { case: "HTTP 200 with code 1", refresh: () => fail(200, 1, "refresh refused") },
    { case: "HTTP 401", refresh: () => fail(401, 401, "登录已过期") },
    {
      case: "code 0 on HTTP 500",
      refresh: () => ({ status: 500, body: { code: 0, data: { access_token: "NEW" } } }),
    },
    { case: "no access token in data", refresh: () => ok({}) },
    { case: "HTML reply", refresh: () => ({ status: 200, body: "<html>" }) },
  ])("failed renewal ($case) keeps the tokens and signs out", async ({ refresh }) => {
    const { api, refreshAccessToken } = await load();
    server(refresh);
    const signedOut = listen("pl:unauthorized");
    await expect(api.profile()).rejects.toMatchObject({ status: 401 });
    signedOut.stop();
    expect(localStorage.getItem("pl_refresh_token")).toBe("R1");
    expect(localStorage.getItem("pl_access_token")).toBeNull();
    expect(signedOut.events).toHaveLength(1);

    localStorage.setItem("pl_access_token", "OLD");
    expect(await refreshAccessToken()).toBeNull();
    expect(localStorage.getItem("pl_access_token")).toBe("OLD");
  });

  it("never renews on /auth/ paths", async () => {
    const { api } = await load();
    const calls = server(() => ok({ access_token: "NEW", refresh_token: "R2" }));
    const signedOut = listen("pl:unauthorized");
    await expect(api.logout()).rejects.toMatchObject({ status: 401 });
    signedOut.stop();
    expect(calls).toHaveLength(1);
    expect(localStorage.getItem("pl_access_token")).toBeNull();
    expect(signedOut.events).toHaveLength(1);
  });

  it("concurrent expiries share one renewal and each retries once", async () => {
    const { api } = await load();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const calls = server(
      () => gate.then(() => ok({ access_token: "NEW", refresh_token: "R2" })) as never,
    );
    const pending = Promise.all([api.profile(), api.devices(), api.brandingGet()]);
    await vi.waitFor(() => expect(calls.length).toBeGreaterThanOrEqual(4));
    release();
    await pending;
    expect(calls.filter((c) => c.url.endsWith("/auth/token/refresh"))).toHaveLength(1);
    expect(calls).toHaveLength(7);
  });

  it("a later expiry starts a new renewal", async () => {
    const { refreshAccessToken } = await load();
    let n = 0;
    installFakeFetch(() => ok({ access_token: `T${++n}`, refresh_token: `R${n + 1}` }));
    expect(await refreshAccessToken()).toBe("T1");
    expect(await refreshAccessToken()).toBe("T2");
  });

  it("raw uploads and the download are never renewed", async () => {
    const { api } = await load();
    const calls = server(() => ok({ access_token: "NEW", refresh_token: "R2" }));
    const signedOut = listen("pl:unauthorized");
    await expect(api.uploadAvatar(new Blob(["x"]))).rejects.toMatchObject({ status: 401 });
    await expect(api.archiveDownload()).rejects.toMatchObject({ status: 401 });
    signedOut.stop();
    expect(calls).toHaveLength(2);
    expect(localStorage.getItem("pl_access_token")).toBe("OLD");
    expect(signedOut.events).toHaveLength(0);
  });
});

describe("raw uploads and the archive download", () => {
  it.each([
    { case: "service path", url: "/v1/files/f_1/upload", target: BASE + "/files/f_1/upload" },
    {
      case: "double slash stays a path",
      url: "//evil.example/x",
      target: "http://127.0.0.1:8787//evil.example/x",
    },
    { case: "user-info trick", url: "@evil.example/steal", target: null },
    { case: "absolute foreign address", url: "https://evil.example/upload", target: null },
    { case: "port trick", url: ":9999/upload", target: null },
    { case: "empty", url: "", target: null },
  ])("upload address: $case", async ({ url, target }) => {
    localStorage.setItem("pl_access_token", "AT");
    const { api } = await load();
    const calls = installFakeFetch(() => ok());
    const outcome = await api.filesUploadRaw(url, new Blob(["a"])).then(
      () => "sent",
      (e: Error) => e.message,
    );
    if (target) {
      expect(outcome).toBe("sent");
      expect(calls.map((c) => c.url)).toEqual([target]);
    } else {
      expect(outcome).toBe("上传地址无效");
      expect(calls).toHaveLength(0);
    }
  });

  it.each([
    {
      case: "unparsable reply",
      reply: { status: 500, body: "oops" },
      message: "上传失败",
      status: 500,
    },
    { case: "failure without message", reply: fail(413, 41300), message: "上传失败", status: 413 },
    {
      case: "failure with message",
      reply: fail(415, 41500, "仅支持 JPG/PNG/WebP 格式"),
      message: "仅支持 JPG/PNG/WebP 格式",
      status: 415,
    },
  ])("raw upload: $case", async ({ reply, message, status }) => {
    const { api } = await load();
    installFakeFetch(() => reply);
    await expect(api.brandLogoUpload(new Blob(["a"]))).rejects.toMatchObject({ message, status });
  });

  it("resolves an avatar upload with the profile and an audio upload with nothing", async () => {
    const { api } = await load();
    installFakeFetch(() => ok({ nickname: "n", avatar_url: "/v1/media/a.png" }));
    expect(await api.uploadAvatar(new Blob(["a"]))).toEqual({
      nickname: "n",
      avatar_url: "/v1/media/a.png",
    });
    expect(await api.filesUploadRaw("/v1/files/f/upload", new Blob(["a"]))).toBeUndefined();
  });

  it.each([
    {
      case: "file",
      reply: { status: 200, body: '{"format":"cloud-archive"}' },
      result: '{"format":"cloud-archive"}',
    },
    {
      case: "missing archive",
      reply: fail(404, 40400, "暂无数据快照"),
      error: { message: "暂无数据快照", status: 404 },
    },
    {
      case: "unparsable failure",
      reply: { status: 502, body: "<html>" },
      error: { message: "下载失败", status: 502 },
    },
  ])("archive download: $case", async ({ reply, result, error }) => {
    const { api } = await load();
    installFakeFetch(() => reply);
    if (result) expect(await (await api.archiveDownload()).text()).toBe(result);
    else await expect(api.archiveDownload()).rejects.toMatchObject(error!);
  });
});
