// The wireless presenter: it works as a keyboard; WebHID, where present, only names the device.
import { useState } from "react";
import { useAppStore } from "../store/appStore";

interface HidDevice {
  productName?: string;
}

interface HidAccess {
  requestDevice(options: { filters: unknown[] }): Promise<HidDevice[]>;
}

function webHid(): HidAccess | null {
  return (navigator as Navigator & { hid?: HidAccess }).hid ?? null;
}

const PRESENTER_TEXT =
  "：接收器插 USB 后以键盘模式工作，翻页 / 回翻键默认映射为下一首 / 上一首 " +
  "（可在上方快捷键「司仪宝」分组中改绑）。无需额外驱动。";

export function PresenterSection() {
  const notify = useAppStore((s) => s.notify);
  const [detected, setDetected] = useState<string | null>(null);

  async function detect() {
    const hid = webHid();
    if (!hid) {
      notify("当前浏览器不支持 WebHID；翻页器键盘模式（PageUp/PageDown）仍可直接使用", "warn");
      return;
    }
    try {
      const devices = await hid.requestDevice({ filters: [] });
      if (devices.length === 0) return;
      const name = devices[0].productName ?? "";
      setDetected(name);
      notify("已连接：" + name, "ok");
    } catch {
      notify("未选择设备", "warn");
    }
  }

  return (
    <>
      {detected ? (
        <p className="row">
          <span className="chip ok">已识别</span>
          <b>{detected}</b>
        </p>
      ) : (
        <p className="settings-text">
          {"诺为司仪宝等无线翻页器"}
          <b>即插即用</b>
          {PRESENTER_TEXT}
        </p>
      )}
      <div className="row">
        <button type="button" className="btn sm" onClick={() => void detect()}>
          检测 USB 设备（WebHID）
        </button>
        {detected !== null && <span className="tiny">支持 WebHID 的浏览器中可直接读取设备名</span>}
      </div>
    </>
  );
}
