// The page's root: starts the store, picks the screen and lays out the workbench.
import { useEffect, useState } from "react";
import { FORCE_UPDATE_EVENT, UNAUTHORIZED_EVENT } from "../../api/client";
import { useGlobalHotkeys } from "../hotkeys/useGlobalHotkeys";
import { InstallGuideHost } from "../installGuide/InstallGuide";
import { LoginView } from "../login/LoginView";
import { useReminderTimer } from "../reminders/useReminderTimer";
import { useAppStore } from "../store/appStore";
import { Toast } from "../Toast";
import { afterNextPaint } from "./afterNextPaint";
import { chooseScreen } from "./chooseScreen";
import { crashText, recordCrash } from "./crashLog";
import { ForcedUpdateScreen } from "./ForcedUpdateScreen";
import { lazyComponent } from "./lazyComponent";
import { applyTheme } from "./theme";
import { preloadViews } from "./ViewHost";
import type { WorkbenchProps } from "./Workbench";
import { forcedUpdateFrom, OPEN_PROFILE_EVENT, signedOutState } from "./windowEvents";

const LOADING = <div className="loading-screen">加载中…</div>;

// The sign-in screen needs none of the workbench's code, so it comes in a later request.
const Workbench = lazyComponent<WorkbenchProps>(
  () => import("./Workbench").then((m) => m.Workbench),
  LOADING,
);

/** Fetches the workbench and every view, so that signing in or switching views waits for none. */
export async function preloadWorkbench(): Promise<void> {
  await Promise.allSettled([Workbench.preload(), preloadViews()]);
}

function useShellEffects(openProfile: () => void): void {
  const boot = useAppStore((s) => s.boot);
  const logged = useAppStore((s) => s.logged);
  const activePlaylistId = useAppStore((s) => s.activePlaylistId);
  const setting = useAppStore((s) => s.setting);

  useEffect(() => {
    void boot();
  }, [boot]);

  useEffect(() => {
    if (logged && activePlaylistId) useAppStore.getState().warmupPlayback();
  }, [logged, activePlaylistId]);

  useEffect(() => {
    const onForceUpdate = (event: Event) =>
      useAppStore.setState({ forceUpdate: forcedUpdateFrom((event as CustomEvent).detail) });
    const onUnauthorized = () => {
      useAppStore.getState().stopPlay();
      useAppStore.setState(signedOutState());
    };
    window.addEventListener(OPEN_PROFILE_EVENT, openProfile);
    window.addEventListener(FORCE_UPDATE_EVENT, onForceUpdate);
    window.addEventListener(UNAUTHORIZED_EVENT, onUnauthorized);
    return () => {
      window.removeEventListener(OPEN_PROFILE_EVENT, openProfile);
      window.removeEventListener(FORCE_UPDATE_EVENT, onForceUpdate);
      window.removeEventListener(UNAUTHORIZED_EVENT, onUnauthorized);
    };
  }, [openProfile]);

  useEffect(() => applyTheme(setting), [setting]);

  useEffect(() => {
    const onCrash = (event: ErrorEvent | PromiseRejectionEvent) => {
      recordCrash(crashText(event), useAppStore.getState().setting).catch(() => undefined);
    };
    window.addEventListener("error", onCrash);
    window.addEventListener("unhandledrejection", onCrash);
    return () => {
      window.removeEventListener("error", onCrash);
      window.removeEventListener("unhandledrejection", onCrash);
    };
  }, []);
}

export function AppShell() {
  const screen = useAppStore(chooseScreen);
  const forceUpdate = useAppStore((s) => s.forceUpdate);
  const [profileOpen, setProfileOpen] = useState(false);
  const [openProfile] = useState(() => () => setProfileOpen(true));
  useShellEffects(openProfile);
  const [paletteOpen, setPaletteOpen] = useState(false);
  // The palette belongs to the workbench: its key does nothing on the other screens, and a
  // palette left open by a sign-out does not come back with the next sign-in.
  const [openPalette] = useState(() => () => {
    if (chooseScreen(useAppStore.getState()) === "workbench") setPaletteOpen(true);
  });
  useEffect(() => {
    if (screen !== "workbench") setPaletteOpen(false);
    // Once the first screen is painted, the rest of the code loads in the background.
    if (screen === "loading") return;
    return afterNextPaint(() => void preloadWorkbench());
  }, [screen]);
  useGlobalHotkeys(openPalette);
  useReminderTimer();

  switch (screen) {
    case "loading":
      return LOADING;
    case "update":
      return <ForcedUpdateScreen update={forceUpdate!} />;
    case "login":
      return (
        <>
          <LoginView />
          <Toast />
          <InstallGuideHost />
        </>
      );
    case "workbench":
      return (
        <Workbench
          profileOpen={profileOpen}
          setProfileOpen={setProfileOpen}
          paletteOpen={paletteOpen}
          closePalette={() => setPaletteOpen(false)}
        />
      );
  }
}
