// Sign-in and registration with a phone number and a text-message code.
import { useEffect, useState } from "react";
import { api } from "../../api/api";
import type { Agreements } from "../../api/types";
import { useAppStore } from "../store/appStore";
import { AgreementDialog } from "./AgreementDialog";
import {
  CODE_COOLDOWN_S,
  DEFAULT_SUPPORT,
  PHONE_PATTERN,
  supportFromConfig,
  type SupportContacts,
} from "./supportDefaults";
import { useCountdown } from "./useCountdown";
import "./login.css";

const CONSENT_WARNING = "请先勾选同意《用户注册协议》与《隐私政策》";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : "";
}

export function LoginView() {
  const login = useAppStore((s) => s.login);
  const notify = useAppStore((s) => s.notify);
  const whenBooted = useAppStore((s) => s.whenBooted);
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [sending, setSending] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const [support, setSupport] = useState<SupportContacts>(DEFAULT_SUPPORT);
  const [agreements, setAgreements] = useState<Agreements>({ user: "", privacy: "" });
  const [agreed, setAgreed] = useState(false);
  const [shown, setShown] = useState<"user" | "privacy" | null>(null);
  const [qrFailed, setQrFailed] = useState(false);
  const [countdown, startCountdown] = useCountdown();

  useEffect(() => {
    api.config().then(
      (config) => {
        const published = supportFromConfig(config?.support);
        if (published) setSupport(published);
      },
      () => undefined,
    );
    api.agreements().then(
      (reply) => setAgreements(reply),
      () => undefined,
    );
  }, []);

  async function requestCode() {
    if (countdown > 0 || sending) return;
    if (!agreed) return notify(CONSENT_WARNING, "warn");
    if (!PHONE_PATTERN.test(phone)) return notify("请输入正确的手机号", "warn");
    setSending(true);
    startCountdown(CODE_COOLDOWN_S);
    try {
      // The request names this device, which the boot settles.
      await whenBooted();
      await api.sendSms(phone);
      notify("验证码发送成功，请查收短信（5 分钟内有效）", "ok");
    } catch (error) {
      notify(messageOf(error) || "验证码发送失败，请稍后重试", "err");
    } finally {
      setSending(false);
    }
  }

  async function signIn() {
    if (!agreed) return notify(CONSENT_WARNING, "warn");
    setSigningIn(true);
    try {
      await login(phone, code);
    } catch (error) {
      notify(messageOf(error) || "登录失败", "err");
    } finally {
      setSigningIn(false);
    }
  }

  const codeLabel = sending ? "发送中" : countdown > 0 ? `${countdown}s 后重发` : "获取验证码";

  return (
    <div className="login-screen">
      <div className="card login-card">
        <div className="login-brand">
          <div className="login-mark">O</div>
          <div>
            <div className="login-product">Lumaro</div>
            <div className="login-tagline">婚礼主持人的全功能辅助工具</div>
          </div>
        </div>
        <h2 className="login-heading">登录 / 注册</h2>
        <div className="login-sub">手机号验证码登录，一码一账号安全使用</div>

        <label className="login-label" htmlFor="login-phone">
          手机号
        </label>
        <input
          id="login-phone"
          className="input"
          placeholder="11 位手机号"
          value={phone}
          onChange={(e) => setPhone(e.target.value)}
        />
        <label className="login-label" htmlFor="login-code">
          验证码
        </label>
        <div className="login-code-row">
          <input
            id="login-code"
            className="input"
            placeholder="6 位验证码"
            value={code}
            onChange={(e) => setCode(e.target.value)}
          />
          <button
            className="btn login-code-btn"
            disabled={sending || countdown > 0}
            onClick={requestCode}
          >
            {codeLabel}
          </button>
        </div>

        <div className="login-links">
          <a href="#" onClick={(e) => (e.preventDefault(), setShown("user"))}>
            《用户注册协议》
          </a>
          <a href="#" onClick={(e) => (e.preventDefault(), setShown("privacy"))}>
            《隐私政策》
          </a>
        </div>
        <label className="login-consent">
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.target.checked)} />
          我已阅读并同意《用户注册协议》与《隐私政策》
        </label>

        <button className="btn primary login-submit" disabled={signingIn} onClick={signIn}>
          {signingIn ? "登录中…" : "登录"}
        </button>

        {support.qrcode && !qrFailed ? (
          <div className="login-qr">
            <img
              src={support.qrcode}
              width={96}
              height={96}
              alt="客服微信二维码"
              onError={() => setQrFailed(true)}
            />
            <div className="tiny">客服微信扫码</div>
          </div>
        ) : null}
        <div className="login-help">
          登录遇到问题？
          <br />
          客服微信：<b>{support.wechat}</b>
          <br />
          客服邮箱：<b>{support.email}</b>
        </div>
      </div>
      {shown ? (
        <AgreementDialog
          title={shown === "user" ? "用户注册协议" : "隐私政策"}
          text={shown === "user" ? agreements.user : agreements.privacy}
          onClose={() => setShown(null)}
        />
      ) : null}
    </div>
  );
}
