// The one notice: class "toast", plus the kind for warnings and errors.
import { useAppStore } from "./store/appStore";

export function Toast() {
  const toast = useAppStore((s) => s.toast);
  if (!toast) return null;
  const kind = toast.kind === "ok" ? "" : " " + toast.kind;
  return (
    <div className={"toast" + kind} role="status">
      {toast.text}
    </div>
  );
}
