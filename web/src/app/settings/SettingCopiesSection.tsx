// Conflict copies of the settings row: what the host had on this device when another device's
// settings won, to take over again or to delete.
import type { Setting } from "../../data/records";
import { DialogStore } from "../dialogs/dialogStore";
import { useAppStore } from "../store/appStore";
import { dateTimeText } from "./cloudFormat";
import { SKINS, THEME_CHOICES } from "./skins";

// The copy's id ends with the time it was made.
function madeAt(copy: Setting): number | null {
  const match = /__conflict_(\d+)/.exec(copy.id);
  return match ? Number(match[1]) : null;
}

function summary(copy: Setting): string {
  const skin = SKINS.find((entry) => entry.id === copy.skin)?.name ?? copy.skin;
  const theme = THEME_CHOICES.find((entry) => entry.id === copy.theme)?.label ?? copy.theme;
  return `${theme} · ${skin}`;
}

export function SettingCopiesSection() {
  const copies = useAppStore((s) => s.settingCopies);
  const adopt = useAppStore((s) => s.adoptSettingCopy);
  const remove = useAppStore((s) => s.deleteSettingCopy);

  async function confirmThen(title: string, message: string, act: () => Promise<void>) {
    const confirmed = await DialogStore.getState().openConfirm({ title, message });
    if (confirmed) await act();
  }

  return (
    <div className="setting-copies">
      <p className="tiny">其他设备的设置已同步到本机，下面是本机当时的设置，可以采用或删除。</p>
      {copies.map((copy) => {
        const at = madeAt(copy);
        return (
          <div className="settings-kv" key={copy.id} data-copy={copy.id}>
            <div className="settings-key">
              {at === null ? "冲突副本" : `冲突副本 · ${dateTimeText(at)}`}
            </div>
            <div className="settings-value row">
              <span className="tiny">{summary(copy)}</span>
              <button
                type="button"
                className="btn sm primary"
                onClick={() =>
                  void confirmThen("采用冲突副本", "用这份副本替换当前设置？", () => adopt(copy.id))
                }
              >
                采用
              </button>
              <button
                type="button"
                className="btn sm"
                onClick={() =>
                  void confirmThen("删除冲突副本", "删除后无法找回这份设置。", () =>
                    remove(copy.id),
                  )
                }
              >
                删除
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}
