// The signed-in frame: the side bar, the function cards, the current view and the player.
import { useEffect, useState } from "react";
import { refreshDeviceLists } from "../../audio/recorder/deviceLists";
import { DialogHost } from "../dialogs/DialogHost";
import { InstallGuideHost } from "../installGuide/InstallGuide";
import { CommandPalette } from "../palette/CommandPalette";
import { PlayerBar } from "../player/PlayerBar";
import { PlaylistWideDialog, type PlaylistWideOpen } from "../player/PlaylistWideDialog";
import { ProfileDialog } from "../profile/ProfileDialog";
import { useAppStore } from "../store/appStore";
import { Toast } from "../Toast";
import { FUNCTION_CARDS } from "./functionCards";
import { PackingChip, PlaylistMenu, type PackingProgress } from "./PlaylistMenu";
import { Sidebar, type PlaylistMenuAt } from "./Sidebar";
import { ViewHost } from "./ViewHost";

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
          // A short window hides the sub-label; it stays at hand as the card's tip.
          title={card.sub}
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

export interface WorkbenchProps {
  profileOpen: boolean;
  setProfileOpen: (open: boolean) => void;
  paletteOpen: boolean;
  closePalette: () => void;
}

// Listing the input devices can take seconds the first time: it starts once the workbench
// has settled, so that the recording view shows them when it opens.
const DEVICE_LISTING_DELAY_MS = 1500;

export function Workbench(props: WorkbenchProps) {
  const view = useAppStore((s) => s.view);
  useEffect(() => {
    const timer = window.setTimeout(() => void refreshDeviceLists(), DEVICE_LISTING_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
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
          <Toast />
          <PlayerBar />
        </main>
      </div>
      <CommandPalette open={props.paletteOpen} onClose={props.closePalette} />
      <ProfileDialog open={props.profileOpen} onClose={() => props.setProfileOpen(false)} />
      <DialogHost />
      <InstallGuideHost />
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
