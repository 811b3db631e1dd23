// The desktop program saves browser-style downloads itself and reports each one as a
// "pl:download" window event; this module reads those reports.

export const SHELL_DOWNLOAD_EVENT = "pl:download";

export type ShellDownloadReport =
  { url: string; state: "saved"; path: string } | { url: string; state: "failed"; error: string };

function asReport(detail: unknown): ShellDownloadReport | null {
  if (detail === null || typeof detail !== "object") return null;
  const d = detail as Record<string, unknown>;
  if (typeof d.url !== "string") return null;
  if (d.state === "saved" && typeof d.path === "string")
    return { url: d.url, state: "saved", path: d.path };
  if (d.state === "failed" && typeof d.error === "string")
    return { url: d.url, state: "failed", error: d.error };
  return null;
}

/** Calls `listener` for every well-formed report; returns the function that stops listening. */
export function onShellDownload(listener: (report: ShellDownloadReport) => void): () => void {
  const handle = (event: Event) => {
    const report = asReport((event as CustomEvent).detail);
    if (report) listener(report);
  };
  window.addEventListener(SHELL_DOWNLOAD_EVENT, handle);
  return () => window.removeEventListener(SHELL_DOWNLOAD_EVENT, handle);
}
