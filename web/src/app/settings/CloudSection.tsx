// How far local changes have reached the cloud, the full data download and emptying the cloud.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../api/api";
import type { ArchiveInfo } from "../../api/types";
import { DialogStore } from "../dialogs/dialogStore";
import { IconRefresh } from "../icons";
import type { AppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { downloadAllData, resetCloudSpace, type DownloadPhase } from "./cloudActions";
import { dateTimeText, formatSize, syncTimeText } from "./cloudFormat";

const PHASE_TEXT: Record<DownloadPhase, string> = {
  sync: "同步中…",
  archive: "打包中…",
  download: "下载中…",
};

const EXPLANATION =
  "所有数据优先保存在本机（IndexedDB），断网也能正常使用。改动不会自动上传，需点击「同步到云空间」主动推送； " +
  "该操作会同时把本机全部改动上传云端，并拉取其他设备的备份。左侧边栏底部会常驻显示待备份条数。 " +
  "「下载我的全部数据」会先把本机改动同步上云，再打包成一份 JSON 快照下载到电脑，下载完成后会告诉你各类数据各有多少条。 " +
  "删除的内容将不可恢复。";

export function syncChip(state: Pick<AppData, "syncStatus" | "pendingOps">): {
  style: string;
  text: string;
} {
  if (state.syncStatus === "syncing") return { style: "gray", text: "同步中…" };
  if (state.pendingOps > 0) return { style: "err", text: state.pendingOps + " 条待备份" };
  if (state.syncStatus === "conflict") return { style: "warn", text: "已同步（有冲突副本）" };
  if (state.syncStatus === "idle") return { style: "ok", text: "已同步" };
  return { style: "err", text: "同步异常" };
}

export function CloudSection() {
  const syncStatus = useAppStore((s) => s.syncStatus);
  const pendingOps = useAppStore((s) => s.pendingOps);
  const lastSyncAt = useAppStore((s) => s.lastSyncAt);
  const profile = useAppStore((s) => s.profile);
  const syncNow = useAppStore((s) => s.syncNow);
  const [archive, setArchive] = useState<ArchiveInfo | null>(null);
  const [phase, setPhase] = useState<DownloadPhase | null>(null);
  const [resetting, setResetting] = useState(false);
  const [reupload, setReupload] = useState<{ done: number; total: number } | null>(null);

  const refreshArchive = useCallback(() => {
    api.archiveInfo().then(
      (info) => setArchive(info ?? null),
      () => setArchive(null),
    );
  }, []);
  useEffect(() => {
    if (profile) refreshArchive();
  }, [profile, refreshArchive]);

  async function download() {
    if (phase) return;
    if (!useAppStore.getState().logged) {
      useAppStore.getState().notify("请先登录后再下载数据", "warn");
      return;
    }
    try {
      await downloadAllData(setPhase, refreshArchive);
    } finally {
      setPhase(null);
    }
  }

  async function reset() {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "清空云空间",
      message:
        "将删除云端的全部数据（歌单、音乐、档期、台词、流程单、云端音频文件与数据快照），本机数据不受影响。清空后会自动用本机当前数据重新上传，其他设备下次同步后将与本机一致。此操作不可撤销。",
      confirmText: "确认清空",
      danger: true,
    });
    if (!confirmed) return;
    setResetting(true);
    try {
      await resetCloudSpace(refreshArchive, (done, total) => setReupload({ done, total }));
    } finally {
      setResetting(false);
      setReupload(null);
    }
  }

  const chip = syncChip({ syncStatus, pendingOps });
  const syncing = syncStatus === "syncing";
  return (
    <>
      <div className="row wrap">
        <span className={"chip " + chip.style}>{chip.text}</span>
        {pendingOps > 0 ? (
          <span className="tiny settings-danger-text">
            {pendingOps + " 条改动只存在本机，其他设备还看不到"}
          </span>
        ) : (
          <span className="tiny">本机改动已全部备份到云端</span>
        )}
        <span className="spacer" />
        <span className="tiny">
          {lastSyncAt === null ? "尚未备份到云端" : "上次同步：" + syncTimeText(lastSyncAt)}
        </span>
      </div>
      <div className="row wrap">
        <button type="button" className="btn" disabled={syncing} onClick={() => void syncNow()}>
          <IconRefresh width={14} height={14} />
          {syncing ? "同步中…" : "同步到云空间"}
        </button>
        <button
          type="button"
          className="btn"
          disabled={phase !== null}
          onClick={() => void download()}
        >
          {phase ? PHASE_TEXT[phase] : "下载我的全部数据"}
        </button>
        <span className="spacer" />
        <button
          type="button"
          className="btn danger"
          disabled={resetting}
          onClick={() => void reset()}
        >
          {reupload && reupload.total > 0
            ? `重新上传音乐 ${reupload.done}/${reupload.total}`
            : resetting
              ? "清空中…"
              : "清空云空间"}
        </button>
      </div>
      <p className="tiny">
        {archive?.uploaded_at
          ? "上次打包：" + dateTimeText(archive.uploaded_at) + " · " + formatSize(archive.size)
          : "云端暂无数据快照，点「下载我的全部数据」会自动打包并下载"}
      </p>
      <p className="tiny">{EXPLANATION}</p>
    </>
  );
}
