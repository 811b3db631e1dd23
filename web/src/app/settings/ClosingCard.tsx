// The closing card: product, edition and version, and the support contacts.
import { DEFAULT_SUPPORT } from "../login/supportDefaults";
import { versionText } from "./installFlags";

const SUPPORT_SITE = import.meta.env.VITE_SUPPORT_SITE || "https://lumaro.example";

export function ClosingCard() {
  return (
    <>
      <p className="tiny">{"Lumaro · Web 预览版 v" + versionText()}</p>
      <p className="tiny">
        {"客服微信 " +
          DEFAULT_SUPPORT.wechat +
          " ｜ " +
          DEFAULT_SUPPORT.email +
          " ｜ " +
          SUPPORT_SITE}
      </p>
    </>
  );
}
