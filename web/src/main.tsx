import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./app/styles.css";
import "./app/shell/shell.css";
import { AppShell } from "./app/shell/AppShell";
import { ErrorBoundary } from "./app/shell/ErrorBoundary";
import { applyTheme } from "./app/shell/theme";
import { resumeAudioOnce } from "./audio/gesture";

// The first frame already wears the last skin and theme chosen.
applyTheme(null);
resumeAudioOnce();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary scope="frame">
      <AppShell />
    </ErrorBoundary>
  </StrictMode>,
);
