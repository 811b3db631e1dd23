// Chooses the screen from the store: loading, forced update, sign-in or the workbench.
import { useEffect } from "react";
import { DialogHost } from "./dialogs/DialogHost";
import { LoginView } from "./login/LoginView";
import { useAppStore } from "./store/appStore";
import { Toast } from "./Toast";

export type Screen = "loading" | "update" | "login" | "workbench";

export function chooseScreen(s: {
  booted: boolean;
  forceUpdate: unknown;
  logged: boolean;
}): Screen {
  if (!s.booted) return "loading";
  if (s.forceUpdate) return "update";
  return s.logged ? "workbench" : "login";
}

function Workbench() {
  const profile = useAppStore((s) => s.profile);
  const logout = useAppStore((s) => s.logout);
  return (
    <main id="workbench" className="workbench-placeholder">
      <div>{profile?.nickname || profile?.phone_masked || "Lumaro"}</div>
      <button className="btn danger" onClick={() => void logout()}>
        退出登录
      </button>
    </main>
  );
}

export function AppRoot() {
  const screen = useAppStore(chooseScreen);
  const boot = useAppStore((s) => s.boot);
  const forceUpdate = useAppStore((s) => s.forceUpdate);

  useEffect(() => {
    void boot();
  }, [boot]);

  switch (screen) {
    case "loading":
      return <div className="loading-screen">加载中…</div>;
    case "update":
      return (
        <div className="update-screen">
          <h2>发现新版本 v{forceUpdate?.latest}</h2>
          <p>{forceUpdate?.notes}</p>
        </div>
      );
    case "login":
      return (
        <>
          <LoginView />
          <Toast />
        </>
      );
    case "workbench":
      return (
        <>
          <Workbench />
          <DialogHost />
          <Toast />
        </>
      );
  }
}
