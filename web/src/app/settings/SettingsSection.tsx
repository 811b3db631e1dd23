// One section of the settings view: its title and its card.
import type { ReactNode } from "react";

export function SettingsSection(props: { title?: string; name: string; children: ReactNode }) {
  return (
    <section className="settings-section" data-section={props.name}>
      {props.title && <h3 className="section-title settings-title">{props.title}</h3>}
      <div className="card settings-card">{props.children}</div>
    </section>
  );
}

/** A key-value row of a section's grid. */
export function SettingsRow(props: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="settings-kv">
      <div className="settings-key">{props.label}</div>
      <div className="settings-value">{props.children}</div>
    </div>
  );
}
