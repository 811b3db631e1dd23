// The four-step help for the security prompts of the Windows installer, and its event-driven host.
import { useEffect, useState } from "react";
import { INSTALL_GUIDE_STEPS } from "./installGuideSteps";
import { closeOnBackdropPress } from "../dialogs/backdropPress";

export const INSTALL_GUIDE_EVENT = "pl:win-guide";

export function openInstallGuide(): void {
  window.dispatchEvent(new Event(INSTALL_GUIDE_EVENT));
}

export function InstallGuide(props: { open: boolean; onClose: () => void }) {
  const [index, setIndex] = useState(0);
  const [wasOpen, setWasOpen] = useState(props.open);
  // Every opening starts at the first step.
  if (props.open !== wasOpen) {
    setWasOpen(props.open);
    if (props.open) setIndex(0);
  }
  if (!props.open) return null;
  const step = INSTALL_GUIDE_STEPS[index]!;
  const last = index === INSTALL_GUIDE_STEPS.length - 1;
  return (
    <div className="guide-mask" {...closeOnBackdropPress(props.onClose)}>
      <div className="guide-card" role="dialog" aria-modal="true" aria-label="Windows 安装提示说明">
        <div className="guide-head">
          <span className="guide-shield">🛡</span>
          <div>
            <h3>Windows 安装提示说明</h3>
            <p>首次安装出现安全提示属正常现象，按下面 4 步操作即可</p>
          </div>
        </div>
        <div className="guide-body">
          <div className="guide-count">
            {"第 " + step.n + " / " + INSTALL_GUIDE_STEPS.length + " 步"}
          </div>
          <div className="guide-title">{step.title}</div>
          <p className="guide-desc">{step.desc}</p>
        </div>
        <div className="guide-dots">
          {INSTALL_GUIDE_STEPS.map((s, i) => (
            <button
              key={s.n}
              type="button"
              className={"guide-dot" + (i === index ? " current" : "")}
              aria-label={"第 " + s.n + " 步"}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
        <div className="guide-foot">
          <button type="button" className="btn" onClick={props.onClose}>
            我知道了
          </button>
          <button
            type="button"
            className="btn primary"
            onClick={() => setIndex(last ? 0 : index + 1)}
          >
            {last ? "重新查看" : "下一步"}
          </button>
        </div>
      </div>
    </div>
  );
}

export function InstallGuideHost() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const onOpen = () => setOpen(true);
    window.addEventListener(INSTALL_GUIDE_EVENT, onOpen);
    return () => window.removeEventListener(INSTALL_GUIDE_EVENT, onOpen);
  }, []);
  return <InstallGuide open={open} onClose={() => setOpen(false)} />;
}
