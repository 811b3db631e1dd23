import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./app/styles.css";
import "./app/shell/shell.css";
import { AppShell } from "./app/shell/AppShell";
import { resumeAudioOnce } from "./audio/gesture";

resumeAudioOnce();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
);
