// The account: its facts, the signed-in devices, signing out and deleting the account.
import { useEffect, useState } from "react";
import { api } from "../../api/api";
import type { DeviceInfo } from "../../api/types";
import { DialogStore } from "../dialogs/dialogStore";
import { OPEN_PROFILE_EVENT } from "../shell/windowEvents";
import { useAppStore } from "../store/appStore";
import { deleteAccount, signOut } from "./accountActions";
import { deviceTimeText } from "./cloudFormat";
import { SettingsRow } from "./SettingsSection";

function deviceName(device: DeviceInfo): string {
  return device.device_name || device.platform || "未知设备";
}

function DeviceRow(props: { device: DeviceInfo; onRemoved: () => void }) {
  const { device } = props;
  async function remove() {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "退出设备",
      message:
        "将设备「" + (device.device_name || "该设备") + "」退出登录？该设备需重新验证后才能使用。",
      confirmText: "踢出",
      danger: true,
    });
    if (!confirmed) return;
    await api.deviceRemove(String(device.id));
    props.onRemoved();
    useAppStore.getState().notify("设备已踢出", "ok");
  }
  return (
    <div className="row settings-device" data-device-id={device.id}>
      <b>{deviceName(device)}</b>
      {device.is_current ? (
        <span className="chip ok">本机</span>
      ) : (
        <span className="chip gray">{device.platform || ""}</span>
      )}
      {device.last_active_at ? (
        <span className="tiny">{"最近活跃 " + deviceTimeText(device.last_active_at)}</span>
      ) : null}
      <span className="spacer" />
      {!device.is_current && (
        <button type="button" className="btn danger sm" onClick={() => void remove()}>
          踢出
        </button>
      )}
    </div>
  );
}

export function AccountSection() {
  const profile = useAppStore((s) => s.profile);
  const deviceUid = useAppStore((s) => s.deviceUid);
  const platform = useAppStore((s) => s.platform);
  const [signingOut, setSigningOut] = useState(false);
  const [devices, setDevices] = useState<DeviceInfo[]>([]);
  const [deleting, setDeleting] = useState(false);

  useEffect(() => {
    let live = true;
    api.devices().then(
      (list) => live && setDevices(Array.isArray(list) ? list : []),
      () => live && setDevices([]),
    );
    return () => {
      live = false;
    };
  }, []);

  async function requestDeletion() {
    setDeleting(true);
    try {
      await deleteAccount();
    } finally {
      setDeleting(false);
    }
  }

  return (
    <>
      <div className="settings-grid">
        <SettingsRow label="手机号">{profile?.phone_masked || "—"}</SettingsRow>
        <SettingsRow label="昵称">
          <span>{profile?.nickname || "未设置"}</span>
          <button
            type="button"
            className="btn sm"
            onClick={() => window.dispatchEvent(new Event(OPEN_PROFILE_EVENT))}
          >
            编辑资料
          </button>
        </SettingsRow>
        <SettingsRow label="设备号">
          <span className="tiny">{deviceUid}</span>
        </SettingsRow>
        <SettingsRow label="平台">{platform}</SettingsRow>
      </div>
      {devices.length > 0 && (
        <>
          <h4 className="settings-subtitle">{"登录设备（" + devices.length + "）"}</h4>
          <div className="settings-devices">
            {devices.map((device) => (
              <DeviceRow
                key={device.id}
                device={device}
                onRemoved={() => setDevices((list) => list.filter((d) => d.id !== device.id))}
              />
            ))}
          </div>
        </>
      )}
      <div className="row settings-account-actions">
        <span className="spacer" />
        <button
          type="button"
          className="btn"
          disabled={signingOut}
          onClick={() => {
            setSigningOut(true);
            void signOut().finally(() => setSigningOut(false));
          }}
        >
          {signingOut ? "退出中…" : "退出登录"}
        </button>
        <button
          type="button"
          className="btn danger"
          disabled={deleting}
          onClick={() => void requestDeletion()}
        >
          注销账号
        </button>
      </div>
    </>
  );
}
