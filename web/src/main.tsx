import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./app/styles.css";
import { DialogHost } from "./app/dialogs/DialogHost";

function Placeholder() {
  return <main id="workbench">Lumaro</main>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Placeholder />
    <DialogHost />
  </StrictMode>,
);
