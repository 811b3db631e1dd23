// Sizes of the local audio, recordings and attachments, each with its own emptying.
import { useCallback, useEffect, useState } from "react";
import { DialogStore } from "../dialogs/dialogStore";
import { useAppStore } from "../store/appStore";
import { formatSize } from "./cloudFormat";
import {
  clearStorage,
  measureSizes,
  STORAGE_ROWS,
  type StorageSizes,
  type StorageTable,
} from "./localSizes";
import { SettingsRow } from "./SettingsSection";

export function StorageSection() {
  const [sizes, setSizes] = useState<StorageSizes | null>(null);
  const measure = useCallback(() => {
    measureSizes().then(setSizes, () => undefined);
  }, []);
  useEffect(measure, [measure]);

  async function empty(table: StorageTable, label: string) {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "清空" + label,
      message: "确认清空" + label + "？此操作不可恢复。",
      confirmText: "清空",
      danger: true,
    });
    if (!confirmed) return;
    try {
      await clearStorage(table);
    } catch (error) {
      measure();
      useAppStore.getState().notify(`${label}清空失败：${String(error)}`, "err");
      return;
    }
    measure();
    useAppStore.getState().notify(label + "已清空", "ok");
  }

  return (
    <>
      <div className="settings-grid">
        {STORAGE_ROWS.map((row) => (
          <SettingsRow key={row.table} label={row.key}>
            <span data-size-of={row.table}>{sizes ? formatSize(sizes[row.table]) : "…"}</span>
            <button
              type="button"
              className="btn danger sm"
              onClick={() => void empty(row.table, row.label)}
            >
              清空
            </button>
          </SettingsRow>
        ))}
      </div>
      <p className="tiny">
        清空本机音源后，音乐库中「本地音源」的歌曲需重新导入文件才能播放；云端音乐不受影响。
      </p>
    </>
  );
}
