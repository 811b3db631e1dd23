// The signed-in user's nickname and avatar, edited in a small modal card.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { api } from "../../api/api";
import type { UserProfile } from "../../api/types";
import { useAppStore } from "../store/appStore";
import { resolveMediaUrl } from "./mediaUrl";
import { AVATAR_TYPES, NICKNAME_MAX, avatarProblem, nicknameProblem } from "./profileRules";
import { closeOnBackdropPress } from "../dialogs/backdropPress";

function usePreview(file: File | null): string | null {
  const [preview, setPreview] = useState<string | null>(null);
  useEffect(() => {
    if (!file) {
      setPreview(null);
      return;
    }
    const address = URL.createObjectURL(file);
    setPreview(address);
    return () => URL.revokeObjectURL(address);
  }, [file]);
  return preview;
}

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "保存失败";
}

export function ProfileDialog(props: { open: boolean; onClose: () => void }) {
  const profile = useAppStore((s) => s.profile);
  const setProfile = useAppStore((s) => s.setProfile);
  const notify = useAppStore((s) => s.notify);
  const [nickname, setNickname] = useState("");
  const [file, setFile] = useState<File | null>(null);
  const [saving, setSaving] = useState(false);
  const [shownFor, setShownFor] = useState<{ open: boolean; profile: UserProfile | null }>({
    open: false,
    profile: null,
  });
  const preview = usePreview(file);
  const chooser = useRef<HTMLInputElement>(null);
  const nicknameField = useRef<HTMLInputElement>(null);

  // Every opening, and every profile change while open, starts from the current profile.
  if (shownFor.open !== props.open || (props.open && shownFor.profile !== profile)) {
    setShownFor({ open: props.open, profile });
    if (props.open) {
      setNickname(profile?.nickname || "");
      setFile(null);
      setSaving(false);
    }
  }

  useEffect(() => {
    if (props.open) nicknameField.current?.focus();
  }, [props.open]);

  if (!props.open) return null;

  const stored = profile?.nickname || "";
  const changed = file !== null || nickname.trim() !== stored;
  const avatar = resolveMediaUrl(profile?.avatar_url) ?? preview;

  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const picked = event.target.files?.[0] ?? null;
    event.target.value = "";
    if (!picked) return;
    const problem = avatarProblem(picked);
    if (problem) notify(problem, "warn");
    else setFile(picked);
  };

  const save = async () => {
    const name = nickname.trim();
    const problem = nicknameProblem(name);
    if (problem) {
      notify(problem, "warn");
      return;
    }
    setSaving(true);
    try {
      let result: UserProfile | null = null;
      if (file) result = await api.uploadAvatar(file);
      if (name !== stored) result = await api.updateProfile(name);
      if (result) setProfile(result);
      notify("资料已更新", "ok");
      props.onClose();
    } catch (error) {
      notify(errorText(error), "err");
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="profile-mask" {...closeOnBackdropPress(props.onClose)}>
      <div className="profile-card" role="dialog" aria-modal="true" aria-label="编辑资料">
        <div className="profile-row">
          <button
            type="button"
            className="profile-avatar"
            title="点击更换头像"
            onClick={() => chooser.current?.click()}
          >
            {avatar ? <img src={avatar} alt="头像" /> : stored.charAt(0) || "O"}
          </button>
          <div className="profile-fields">
            <input
              ref={nicknameField}
              className="input"
              placeholder="昵称（1-20 字）"
              maxLength={NICKNAME_MAX}
              value={nickname}
              onChange={(event) => setNickname(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && changed && !saving) void save();
                if (event.key === "Escape") props.onClose();
              }}
            />
            <div className="profile-file">
              <button
                type="button"
                className="btn"
                disabled={saving}
                onClick={() => chooser.current?.click()}
              >
                选择头像
              </button>
              {file && <span className="profile-note">{file.name.slice(0, 24) + " · 已选"}</span>}
            </div>
          </div>
        </div>
        <input
          ref={chooser}
          type="file"
          hidden
          accept={AVATAR_TYPES.join(",")}
          onChange={choose}
          data-testid="avatar-chooser"
        />
        <div className="dlg-actions">
          <button type="button" className="btn" disabled={saving} onClick={props.onClose}>
            取消
          </button>
          <button
            type="button"
            className="btn primary"
            disabled={saving || !changed}
            onClick={() => void save()}
          >
            {saving ? "保存中…" : "保存"}
          </button>
        </div>
      </div>
    </div>
  );
}
