// The host's own brand name, English tagline and logo in the sidebar's corner, with a preview.
import { useEffect, useState } from "react";
import { api } from "../../api/api";
import type { Branding } from "../../api/types";
import { DialogStore } from "../dialogs/dialogStore";
import { resolveMediaUrl } from "../profile/mediaUrl";
import { useAppStore } from "../store/appStore";
import { BRAND_NAME_MAX, BRAND_TAGLINE_MAX, logoRefusal } from "./brandingRules";
import { FilePickButton } from "./FilePickButton";
import { SettingsRow } from "./SettingsSection";

function LogoImage(props: { src: string | null; alt: string; size: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (props.src && failed !== props.src) {
    return (
      <img
        className="brand-preview-logo"
        style={{ width: props.size, height: props.size }}
        src={props.src}
        alt={props.alt}
        onError={() => setFailed(props.src)}
      />
    );
  }
  if (props.src) return null;
  return (
    <div
      className="brand-preview-mark"
      style={{ width: props.size, height: props.size, fontSize: props.size > 40 ? 40 : 16 }}
    >
      O
    </div>
  );
}

const errorText = (error: unknown, fallback: string) => (error as Error)?.message || fallback;

export function BrandingSection() {
  const branding = useAppStore((s) => s.branding);
  const setBranding = useAppStore((s) => s.setBranding);
  const notify = useAppStore((s) => s.notify);
  const [name, setName] = useState(branding.name);
  const [tagline, setTagline] = useState(branding.tagline_en);
  const [logoUrl, setLogoUrl] = useState(branding.logo_url);
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [saving, setSaving] = useState(false);

  // A new brand from the account replaces a field only where nothing was typed since, so a
  // logo upload or a fresh profile never wipes an unsaved name or tagline.
  const [shownBrand, setShownBrand] = useState(branding);
  if (branding !== shownBrand) {
    setShownBrand(branding);
    if (name === shownBrand.name) setName(branding.name);
    if (tagline === shownBrand.tagline_en) setTagline(branding.tagline_en);
    setLogoUrl(branding.logo_url);
  }

  useEffect(() => {
    if (!file) return setPreview(null);
    const url = URL.createObjectURL(file);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [file]);

  function choose(chosen: File) {
    const refusal = logoRefusal(chosen);
    if (refusal) notify(refusal, "warn");
    else setFile(chosen);
  }

  /** Takes a reply; one to a request that sent the typed texts also replaces them. */
  function take(reply: Branding, sentTexts: boolean) {
    setBranding(reply);
    setLogoUrl(reply?.logo_url || "");
    if (sentTexts && reply) {
      setName(reply.name);
      setTagline(reply.tagline_en);
    }
  }

  /** One brand request: its reply becomes the brand; a failure shows the service's message. */
  async function send(
    request: () => Promise<Branding>,
    sentTexts: boolean,
    setBusy: (busy: boolean) => void,
    done: string,
    failed: string,
  ) {
    setBusy(true);
    try {
      take(await request(), sentTexts);
      notify(done, "ok");
      return true;
    } catch (error) {
      notify(errorText(error, failed), "err");
      return false;
    } finally {
      setBusy(false);
    }
  }

  async function upload() {
    if (!file) return;
    const sent = await send(
      () => api.brandLogoUpload(file),
      false,
      setUploading,
      "Logo 已上传，主界面左上角即时生效",
      "Logo 上传失败",
    );
    if (sent) setFile(null);
  }

  async function removeLogo() {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "移除 Logo",
      message: "移除 Logo 后将恢复默认「O」字图标，确定？",
      confirmText: "移除",
      danger: true,
    });
    if (!confirmed) return;
    await send(
      () => api.brandingUpdate(name, tagline, true),
      true,
      setSaving,
      "Logo 已移除",
      "移除失败",
    );
  }

  function save() {
    return send(
      () => api.brandingUpdate(name, tagline),
      true,
      setSaving,
      "品牌设置已保存，主界面左上角即时生效",
      "保存失败",
    );
  }

  const current = resolveMediaUrl(logoUrl);
  const shown = preview ?? current;
  return (
    <>
      <div className="settings-grid">
        <SettingsRow label="软件名称">
          <input
            className="input brand-field"
            value={name}
            maxLength={BRAND_NAME_MAX}
            placeholder="留空则显示默认「Lumaro」"
            onChange={(event) => setName(event.currentTarget.value.slice(0, BRAND_NAME_MAX))}
          />
          <span className="tiny">1-20 字，将替换主界面左上角品牌名</span>
        </SettingsRow>
        <SettingsRow label="英文标语">
          <input
            className="input brand-field"
            value={tagline}
            maxLength={BRAND_TAGLINE_MAX}
            placeholder="如 Wedding Pellora"
            onChange={(event) => setTagline(event.currentTarget.value.slice(0, BRAND_TAGLINE_MAX))}
          />
          <span className="tiny">0-40 字，展示在品牌名下方</span>
        </SettingsRow>
        <SettingsRow label="品牌 Logo">
          <div className="brand-logo-editor">
            <div className="row">
              <LogoImage src={shown} alt={preview ? "新 Logo 预览" : "logo 预览"} size={96} />
              {file && <span className="tiny">{file.name.slice(0, 20) + " · 已选"}</span>}
            </div>
            <div className="row wrap">
              <FilePickButton
                accept="image/png,image/jpeg,image/webp"
                disabled={uploading || saving}
                onFile={choose}
              >
                选择图片
              </FilePickButton>
              {file ? (
                <>
                  <button
                    type="button"
                    className="btn sm primary"
                    disabled={uploading}
                    onClick={() => void upload()}
                  >
                    {uploading ? "上传中…" : "上传 Logo"}
                  </button>
                  <button
                    type="button"
                    className="btn sm"
                    disabled={uploading}
                    onClick={() => setFile(null)}
                  >
                    取消
                  </button>
                </>
              ) : (
                current && (
                  <button
                    type="button"
                    className="btn sm danger"
                    disabled={saving}
                    onClick={() => void removeLogo()}
                  >
                    移除
                  </button>
                )
              )}
            </div>
            <span className="tiny">JPG/PNG/WebP，≤2MB；不传则使用默认「O」字图标</span>
          </div>
        </SettingsRow>
        <SettingsRow label="预览">
          <div className="row brand-preview">
            <LogoImage src={shown} alt="logo 预览" size={36} />
            <div className="brand-preview-text">
              <b>{name || "Lumaro"}</b>
              <span className="tiny">{tagline || "Wedding Pellora"}</span>
            </div>
          </div>
        </SettingsRow>
      </div>
      <div className="row">
        <button type="button" className="btn primary" disabled={saving} onClick={() => void save()}>
          {saving ? "保存中…" : "保存品牌设置"}
        </button>
      </div>
    </>
  );
}
