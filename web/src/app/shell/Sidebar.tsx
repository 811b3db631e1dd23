// The workbench's left column: brand, account, playlists, conflicts, settings and sync.
import { useState, type MouseEvent } from "react";
import type { Playlist } from "../../data/records";
import { openPrompt } from "../dialogs/dialogStore";
import { IconLock, IconMusic, IconPlus } from "../icons";
import { resolveMediaUrl } from "../profile/mediaUrl";
import { useAppStore } from "../store/appStore";
import { cloudUsage } from "./cloudUsage";
import { SIDE_ENTRIES } from "./functionCards";
import { SyncBadge } from "./SyncBadge";

export interface PlaylistMenuAt {
  x: number;
  y: number;
  playlist: Playlist;
}

function Brand() {
  const branding = useAppStore((s) => s.branding);
  const [failedLogo, setFailedLogo] = useState<string | null>(null);
  const logo =
    branding.logo_url && failedLogo !== branding.logo_url
      ? resolveMediaUrl(branding.logo_url)
      : null;
  return (
    <div className="side-brand">
      {logo ? (
        <img
          className="brand-logo"
          src={logo}
          alt="品牌 Logo"
          onError={() => setFailedLogo(branding.logo_url)}
        />
      ) : (
        <div className="brand-mark">O</div>
      )}
      <div className="brand-text">
        <b>{branding.name || "Lumaro"}</b>
        <small>{branding.tagline_en || "Wedding Pellora"}</small>
      </div>
    </div>
  );
}

function AccountCard(props: { onOpenProfile: () => void }) {
  const profile = useAppStore((s) => s.profile);
  const logged = useAppStore((s) => s.logged);
  if (!logged || !profile) return null;
  const avatar = resolveMediaUrl(profile.avatar_url);
  const usage = cloudUsage(profile);
  return (
    <div className="account-card" onClick={props.onOpenProfile}>
      <div className="account-avatar" title="编辑资料">
        {avatar ? <img src={avatar} alt="头像" /> : profile.nickname?.charAt(0) || "O"}
      </div>
      <div className="account-info">
        <b className="account-name">{profile.nickname || profile.phone_masked}</b>
        <div className="account-usage">
          <span>云空间</span>
          <span>{usage.text}</span>
        </div>
        <div className="usage-bar">
          <div className="usage-fill" style={{ width: `${usage.percent}%` }} />
        </div>
      </div>
    </div>
  );
}

async function askNewPlaylist(): Promise<void> {
  const answer = await openPrompt({ title: "新建歌单", label: "歌单名称", initial: "" });
  const name = answer?.trim();
  if (name) await useAppStore.getState().createPlaylist(name);
}

function Playlists(props: { onMenu: (at: PlaylistMenuAt) => void }) {
  const playlists = useAppStore((s) => s.playlists);
  const songs = useAppStore((s) => s.songs);
  const view = useAppStore((s) => s.view);
  const activeId = useAppStore((s) => s.activePlaylistId);
  const setView = useAppStore((s) => s.setView);
  const shown = playlists.filter((p) => !p.deleted_at);
  const counts = new Map<string, number>();
  for (const song of songs) {
    if (!song.deleted_at) counts.set(song.playlist_id, (counts.get(song.playlist_id) ?? 0) + 1);
  }
  const openMenu = (event: MouseEvent, playlist: Playlist) => {
    event.preventDefault();
    props.onMenu({ x: event.clientX, y: event.clientY, playlist });
  };
  return (
    <>
      <div className="side-head">
        <span>歌单</span>
        <button
          type="button"
          className="icon-btn"
          title="新建歌单"
          onClick={() => void askNewPlaylist()}
        >
          <IconPlus />
        </button>
      </div>
      <div className="side-playlists">
        {shown.length === 0 && <div className="side-empty">暂无歌单，点右上 + 新建</div>}
        {shown.map((p) => (
          <button
            type="button"
            key={p.id}
            className={"side-item" + (view === "music" && p.id === activeId ? " active" : "")}
            onClick={() => {
              useAppStore.getState().setActivePlaylist(p.id);
              setView("music");
            }}
            onContextMenu={(event) => openMenu(event, p)}
          >
            <IconMusic />
            <span className="side-item-name">{p.name}</span>
            {p.locked ? <IconLock className="side-lock" /> : null}
            <span className="side-item-count">{counts.get(p.id) ?? 0}</span>
          </button>
        ))}
      </div>
    </>
  );
}

/** How many conflict copies wait, and where: each place opens the view that lists them. */
function ConflictLine(props: { count: number }) {
  const places = useAppStore((s) => s.conflictPlaces);
  const setView = useAppStore((s) => s.setView);
  return (
    <div className="side-conflicts">
      有 {props.count} 条冲突副本待处理（
      {places.map((place, index) => (
        <span key={place.view}>
          {index > 0 && " · "}
          <button type="button" className="side-conflict-place" onClick={() => setView(place.view)}>
            {place.label} {place.count}
          </button>
        </span>
      ))}
      ）
    </div>
  );
}

export function Sidebar(props: {
  onOpenProfile: () => void;
  onMenu: (at: PlaylistMenuAt) => void;
}) {
  const view = useAppStore((s) => s.view);
  const setView = useAppStore((s) => s.setView);
  const conflictCount = useAppStore((s) => s.conflictCount);
  const pendingOps = useAppStore((s) => s.pendingOps);
  const lastSyncAt = useAppStore((s) => s.lastSyncAt);
  const syncStatus = useAppStore((s) => s.syncStatus);
  const syncNow = useAppStore((s) => s.syncNow);
  return (
    <aside className="sidebar">
      <Brand />
      <AccountCard onOpenProfile={props.onOpenProfile} />
      <Playlists onMenu={props.onMenu} />
      <div className="side-gap" />
      {conflictCount > 0 && <ConflictLine count={conflictCount} />}
      <hr className="side-sep" />
      {SIDE_ENTRIES.map((entry) => (
        <button
          type="button"
          key={entry.key}
          className={"side-item" + (view === entry.key ? " active" : "")}
          onClick={() => setView(entry.key)}
        >
          <entry.Icon />
          <span className="side-item-name">{entry.label}</span>
          {entry.badge && <span className="side-badge">{entry.badge}</span>}
        </button>
      ))}
      <SyncBadge
        pendingOps={pendingOps}
        lastSyncAt={lastSyncAt}
        syncStatus={syncStatus}
        onSync={() => void syncNow()}
      />
    </aside>
  );
}
