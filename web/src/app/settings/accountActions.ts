// Signing out and deleting the account, each after confirmations naming what is lost.
import { api } from "../../api/api";
import { clearLocalDb } from "../../data/localdb";
import { clearRecordings } from "../store/recordingTakes";
import { DialogStore } from "../dialogs/dialogStore";
import { useAppStore } from "../store/appStore";
import { pushPending } from "../store/pushPending";
import { localOnlyData, localOnlyParts } from "./localOnlyData";

/**
 * Pushes what is queued first; when anything then exists only on this device, signs out only
 * once the user has chosen to lose it. The takes' audio files go with their rows then.
 */
export async function signOut(): Promise<void> {
  await pushPending();
  const local = await localOnlyData();
  useAppStore.setState({ pendingOps: local.changes });
  const lost = localOnlyParts(local);
  if (lost.length > 0) {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "退出登录",
      message: "本机有 " + lost.join("，") + "。退出登录会清空本机数据，这些内容将无法找回。",
      confirmText: "仍然退出",
      cancelText: "保持登录",
      danger: true,
    });
    if (!confirmed) return;
  }
  await clearRecordings().catch(() => console.warn("[logout] 删除录音文件失败，已只清空录音列表"));
  await useAppStore.getState().logout();
}

export async function deleteAccount(): Promise<void> {
  const { openConfirm } = DialogStore.getState();
  const first = await openConfirm({
    title: "注销账号",
    message:
      "注销账号将删除云端全部数据（音乐/档期/台词/流程单），提交后进入 7 天冷静期，期间再次登录可撤销。确定继续？",
    confirmText: "继续注销",
    danger: true,
  });
  if (!first) return;
  const second = await openConfirm({
    title: "再次确认",
    message: "真的要注销账号吗？",
    confirmText: "确认注销",
    danger: true,
  });
  if (!second) return;
  const { notify, logout } = useAppStore.getState();
  try {
    // The local data goes only once the service has taken the request.
    await api.accountDelete();
  } catch (error) {
    notify((error as Error)?.message || "注销失败", "err");
    return;
  }
  await clearLocalDb();
  await logout();
  notify("注销申请已提交（7 天冷静期内登录可撤销）", "ok");
}
