// A fresh element in the document with a React root on it, for a test to render into.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

export interface PageRoot {
  host: HTMLElement;
  root: Root;
}

export function attachRoot(): PageRoot {
  const host = document.createElement("div");
  document.body.append(host);
  return { host, root: createRoot(host) };
}

// Unmounts the root, letting its effects' clean-ups run, and takes the element away.
export async function detachRoot({ host, root }: PageRoot): Promise<void> {
  await act(async () => root.unmount());
  host.remove();
}
