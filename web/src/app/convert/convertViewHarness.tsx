// Puts the conversion view on a page for a test, as the frame shows it, and drives its controls.
import { act } from "react";
import { vi } from "vitest";
import { attachRoot, type PageRoot } from "../../test/pageRoot";
import { useAppStore } from "../store/appStore";
import { ConvertView } from "./ConvertView";

export type Notify = ReturnType<typeof vi.fn<(text: string, kind?: string) => void>>;

export async function mountConvertView(): Promise<PageRoot & { notify: Notify }> {
  // happy-dom lays nothing out; the queue's scroller needs a size to show its rows.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
  const notify: Notify = vi.fn<(text: string, kind?: string) => void>();
  useAppStore.setState({ notify });
  const page = attachRoot();
  await act(async () => page.root.render(<ConvertView />));
  return { ...page, notify };
}

export async function chooseFiles(host: HTMLElement, files: File[]): Promise<void> {
  const input = host.querySelector<HTMLInputElement>("#convert-file-input")!;
  Object.defineProperty(input, "files", { configurable: true, value: files });
  await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
}

export async function clickStart(host: HTMLElement): Promise<void> {
  const button = [...host.querySelectorAll("button")].find((b) =>
    b.textContent?.startsWith("开始批量转换"),
  )!;
  await act(async () => button.click());
}
