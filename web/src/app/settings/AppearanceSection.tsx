// Theme buttons and the skin grid; each click is one settings write.
import { useAppStore } from "../store/appStore";
import { SKINS, swatchBackground, THEME_CHOICES } from "./skins";

export function AppearanceSection() {
  const theme = useAppStore((s) => s.setting?.theme || "light");
  const skin = useAppStore((s) => s.setting?.skin || "azure");
  const updateSetting = useAppStore((s) => s.updateSetting);
  return (
    <>
      <div className="row settings-theme-row">
        <span className="settings-key">主题</span>
        {THEME_CHOICES.map((choice) => (
          <button
            key={choice.id}
            type="button"
            className={"btn sm" + (theme === choice.id ? " primary" : "")}
            aria-pressed={theme === choice.id}
            onClick={() => void updateSetting({ theme: choice.id })}
          >
            {choice.label}
          </button>
        ))}
      </div>
      <h4 className="settings-subtitle">皮肤</h4>
      <div className="skin-grid">
        {SKINS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={"skin-choice" + (skin === entry.id ? " current" : "")}
            aria-pressed={skin === entry.id}
            data-skin-id={entry.id}
            onClick={() => void updateSetting({ skin: entry.id })}
          >
            <span className="skin-swatch" style={{ background: swatchBackground(entry.id) }} />
            <span className="skin-text">
              <b>{entry.name}</b>
              <span className="tiny">{entry.description}</span>
            </span>
          </button>
        ))}
      </div>
    </>
  );
}
