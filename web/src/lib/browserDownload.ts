// Hands a Blob to the web view as a download through a temporary link.
import { isDesktopShell } from "../native/bridge";
import { cleanFileName } from "./fileName";
import { onShellDownload, type ShellDownloadReport } from "./shellDownloads";

/** How long a browser keeps the object URL; it has started reading by then. */
export const BROWSER_URL_LIFETIME_MS = 10_000;
/** The desktop program reports when it is done; this only bounds a report that never comes. */
export const SHELL_URL_LIFETIME_MS = 30 * 60_000;

// Inside the desktop program the download is read only after the shell has chosen where to
// save it, so the URL stays until the shell reports the download finished or failed.
function releaseWhenDone(url: string, desktop: boolean): void {
  let stop = () => {};
  const release = () => {
    stop();
    window.clearTimeout(timer);
    URL.revokeObjectURL(url);
  };
  const timer = window.setTimeout(
    release,
    desktop ? SHELL_URL_LIFETIME_MS : BROWSER_URL_LIFETIME_MS,
  );
  if (desktop)
    stop = onShellDownload((report) => {
      if (report.url === url) release();
    });
}

// Starts the download; the object URL it goes by.
function beginDownload(blob: Blob, name: string, desktop: boolean): string {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = cleanFileName(name);
  document.body.appendChild(link);
  link.click();
  link.remove();
  releaseWhenDone(url, desktop);
  return url;
}

export function startBrowserDownload(blob: Blob, name: string, desktop = isDesktopShell): void {
  beginDownload(blob, name, desktop);
}

/**
 * Inside the desktop program: the download, settled once the shell has saved it (with the
 * path) or given up on it (with why). A report that never comes counts as a failure.
 */
export function downloadThroughShell(blob: Blob, name: string): Promise<ShellDownloadReport> {
  return new Promise((resolve) => {
    let url = "";
    const timer = window.setTimeout(() => {
      stop();
      resolve({ url, state: "failed", error: "下载没有完成" });
    }, SHELL_URL_LIFETIME_MS);
    const stop = onShellDownload((report) => {
      if (report.url !== url) return;
      stop();
      window.clearTimeout(timer);
      resolve(report);
    });
    url = beginDownload(blob, name, true);
  });
}
