// The page's root: starts the store, picks the screen and lays out the workbench.
import { useEffect, useState } from "react";
import { FORCE_UPDATE_EVENT, UNAUTHORIZED_EVENT } from "../../api/client";
import { DialogHost } from "../dialogs/DialogHost";
import { useGlobalHotkeys } from "../hotkeys/useGlobalHotkeys";
import { InstallGuideHost } from "../installGuide/InstallGuide";
import { LoginView } from "../login/LoginView";
import { CommandPalette } from "../palette/CommandPalette";
import { ProfileDialog } from "../profile/ProfileDialog";
import { useReminderTimer } from "../reminders/useReminderTimer";
import { useAppStore } from "../store/appStore";
import { Toast } from "../Toast";
import { chooseScreen } from "./chooseScreen";
import { crashText, recordCrash } from "./crashLog";
import { ForcedUpdateScreen } from "./ForcedUpdateScreen";
import { FUNCTION_CARDS } from "./functionCards";
import { PlayerBar } from "../player/PlayerBar";
import { PlaylistWideDialog, type PlaylistWideOpen } from "../player/PlaylistWideDialog";
import { PackingChip, PlaylistMenu, type PackingProgress } from "./PlaylistMenu";
import { Sidebar, type PlaylistMenuAt } from "./Sidebar";
import { applyTheme } from "./theme";
import { ViewHost } from "./ViewHost";
import { forcedUpdateFrom, OPEN_PROFILE_EVENT, signedOutState } from "./windowEvents";

function FunctionCards() {
  const view = useAppStore((s) => s.view);
  const setView = useAppStore((s) => s.setView);
  return (
    <nav className="fn-cards">
      {FUNCTION_CARDS.map((card) => (
        <button
          type="button"
          key={card.key}
          className={"fn-card" + (view === card.key ? " active" : "")}
          onClick={() => setView(card.key)}
        >
          <card.Icon className="fn-icon" />
          <b className="fn-label">{card.label}</b>
          <small className="fn-sub">{card.sub}</small>
        </button>
      ))}
    </nav>
  );
}

interface WorkbenchProps {
  profileOpen: boolean;
  setProfileOpen: (open: boolean) => void;
  paletteOpen: boolean;
  closePalette: () => void;
}

function Workbench(props: WorkbenchProps) {
  const view = useAppStore((s) => s.view);
  const [menu, setMenu] = useState<PlaylistMenuAt | null>(null);
  const [wideDialog, setWideDialog] = useState<PlaylistWideOpen | null>(null);
  const [packing, setPacking] = useState<PackingProgress | null>(null);
  return (
    <>
      <div id="workbench" className="workbench">
        <Sidebar onOpenProfile={() => props.setProfileOpen(true)} onMenu={setMenu} />
        <main className="main-area">
          <FunctionCards />
          <div className="content-area">
            <ViewHost view={view} />
          </div>
          <PlayerBar />
        </main>
      </div>
      <CommandPalette open={props.paletteOpen} onClose={props.closePalette} />
      <ProfileDialog open={props.profileOpen} onClose={() => props.setProfileOpen(false)} />
      <DialogHost />
      <InstallGuideHost />
      <Toast />
      {menu && (
        <PlaylistMenu
          at={menu}
          onClose={() => setMenu(null)}
          onOpenDialog={(dialog) => setWideDialog({ dialog, playlist: menu.playlist })}
          onPacking={setPacking}
        />
      )}
      {wideDialog && <PlaylistWideDialog open={wideDialog} onClose={() => setWideDialog(null)} />}
      {packing && <PackingChip progress={packing} />}
    </>
  );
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
  }, [screen]);
  useGlobalHotkeys(openPalette);
  useReminderTimer();

  switch (screen) {
    case "loading":
      return <div className="loading-screen">加载中…</div>;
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
