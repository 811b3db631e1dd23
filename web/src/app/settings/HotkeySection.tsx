// The shortcut bindings by group, rebinding by pressing the new key, and scheme files.
import { useCallback, useState } from "react";
import { errorMessage } from "../../lib/errorMessage";
import { savedNotice, saveTextOutcome } from "../../lib/fileSave";
import {
  bindingLabel,
  effectiveBindings,
  SHORTCUT_ACTIONS,
  SHORTCUT_GROUPS,
  type ShortcutKey,
} from "../hotkeys/shortcuts";
import { useAppStore } from "../store/appStore";
import { FilePickButton } from "./FilePickButton";
import { parseScheme, schemeFileName, schemeText } from "./hotkeyScheme";
import { SettingsRow } from "./SettingsSection";
import { useKeyCapture } from "./useKeyCapture";

function shownBinding(binding: unknown): string {
  return typeof binding === "string" && binding ? bindingLabel(binding) : "未设置";
}

export function HotkeySection() {
  const stored = useAppStore((s) => s.setting?.shortcuts);
  const updateSetting = useAppStore((s) => s.updateSetting);
  const notify = useAppStore((s) => s.notify);
  const [capturing, setCapturing] = useState<ShortcutKey | null>(null);
  const bindings = effectiveBindings(stored);

  // The notice waits for the write: the rows show the new keys by the time it says so.
  const save = useCallback(
    (change: Parameters<typeof updateSetting>[0], done: string) =>
      updateSetting(change).then(
        () => notify(done, "ok"),
        (error: unknown) => notify("快捷键保存失败：" + errorMessage(error), "err"),
      ),
    [updateSetting, notify],
  );
  const cancel = useCallback(() => setCapturing(null), []);
  const bind = useCallback(
    (binding: string) => {
      if (!capturing) return;
      setCapturing(null);
      void save(
        (stored) => ({
          shortcuts: {
            ...effectiveBindings(stored?.shortcuts),
            [capturing]: binding,
          } as Record<string, string | null>,
        }),
        "已绑定 " + bindingLabel(binding),
      );
    },
    [capturing, save],
  );
  useKeyCapture(capturing !== null, bind, cancel);

  async function exportScheme() {
    const name = schemeFileName();
    const outcome = await saveTextOutcome(name, schemeText(stored), ["json"]);
    if (outcome.answer === "canceled") return;
    const notice = savedNotice(outcome, name, "快捷键方案已导出");
    notify(notice.text, notice.kind);
  }

  async function importScheme(file: File) {
    const shortcuts = parseScheme(await file.text().catch(() => ""));
    if (!shortcuts) {
      notify("方案文件无效，请选择本应用导出的快捷键方案", "err");
      return;
    }
    await save({ shortcuts }, "快捷键方案已导入");
  }

  const capturedLabel = SHORTCUT_ACTIONS.find((a) => a.key === capturing)?.label;
  return (
    <>
      {capturedLabel && (
        <div className="warn-banner settings-capture">
          {"请按下「" + capturedLabel + "」的新快捷键（Esc 取消）"}
        </div>
      )}
      <div className="settings-grid hotkey-grid">
        {SHORTCUT_GROUPS.map((group) =>
          SHORTCUT_ACTIONS.filter((action) => action.group === group).map((action) => (
            <SettingsRow key={action.key} label={shownBinding(bindings[action.key])}>
              <span data-action={action.key}>{action.label}</span>
              <button
                type="button"
                className={"btn sm" + (capturing === action.key ? " primary" : "")}
                onClick={() => setCapturing(action.key)}
              >
                {capturing === action.key ? "按键中…" : "修改"}
              </button>
            </SettingsRow>
          )),
        )}
      </div>
      <div className="row wrap settings-actions">
        <button type="button" className="btn sm" onClick={() => void exportScheme()}>
          导出方案
        </button>
        <FilePickButton accept=".json" onFile={(file) => void importScheme(file)}>
          导入方案
        </FilePickButton>
        <button
          type="button"
          className="btn sm"
          onClick={() => void save({ shortcuts: null }, "已恢复默认快捷键")}
        >
          恢复默认
        </button>
      </div>
    </>
  );
}
