import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localdb } from "../../data/localdb";
import * as attachments from "../store/attachments";
import { EventAttachments } from "./EventAttachments";
import { eventually } from "../../test/eventually";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MB = 1024 * 1024;
let root: Root;
let host: HTMLElement;
let notify: ReturnType<typeof vi.fn<(text: string, kind?: string) => void>>;

function file(name: string, size = 10, type = "image/png"): File {
  const f = new File(["0123456789"], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
}

async function seed(count: number) {
  for (let i = 0; i < count; i++) {
    await localdb.attachments.put({
      id: `old${i}`,
      event_id: "e1",
      name: `old${i}.png`,
      mime: "image/png",
      size: 10,
      blob: new Blob(["x"]),
      created_at: i + 1,
    });
  }
}

/** Waits until the list shows what the database holds. */
async function listShown() {
  const stored = await localdb.attachments.count();
  await eventually(() =>
    expect(host.querySelector(".attachments-count")?.textContent).toBe(`${stored} / 20`),
  );
}

async function mount() {
  notify = vi.fn<(text: string, kind?: string) => void>();
  ({ host, root } = attachRoot());
  await act(async () => root.render(<EventAttachments eventId="e1" notify={notify} />));
  await listShown();
}

/** Picks the files and waits for the outcome's notice and the list read after it. */
async function pick(files: File[]) {
  const input = host.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(input, "files", { configurable: true, value: files });
  await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
  await eventually(() => {
    expect(notify).toHaveBeenCalled();
    expect(host.querySelector<HTMLButtonElement>(".attachments-head .btn")!.disabled).toBe(false);
  });
  await listShown();
}

function rowNames(): string[] {
  return [...host.querySelectorAll(".attachment-text b")].map((b) => b.textContent!);
}

beforeEach(async () => {
  await localdb.attachments.clear();
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

describe("EventAttachments", () => {
  it("stops at twenty attachments and keeps what it added before", async () => {
    await seed(18);
    await mount();
    expect(host.querySelector(".attachments-count")?.textContent).toBe("18 / 20");
    await pick(["a", "b", "c", "d", "e"].map((n) => file(n + ".png")));
    expect(notify.mock.calls).toEqual([
      ["已添加 2 个附件；单档期附件最多 20 个，「c.png」、「d.png」、「e.png」未添加", "warn"],
    ]);
    expect(await localdb.attachments.count()).toBe(20);
    expect(host.querySelector(".attachments-count")?.textContent).toBe("20 / 20");
  });

  it("skips a file over 50 MB, accepts one of exactly 50 MB and stores an empty type as binary", async () => {
    await mount();
    await pick([
      file("big.mov", 60 * MB),
      file("edge.pdf", 50 * MB, "application/pdf"),
      file("x", 10, ""),
    ]);
    expect(notify.mock.calls).toEqual([
      ["已添加 2 个附件；「big.mov」超过 50MB 上限，已跳过", "err"],
    ]);
    const stored = await localdb.attachments.toArray();
    expect(stored.map((r) => [r.name, r.mime]).sort()).toEqual([
      ["edge.pdf", "application/pdf"],
      ["x", "application/octet-stream"],
    ]);
    expect(host.textContent).toContain("50.0 MB");
  });

  it("names a file whose write failed with the reason and still adds the others", async () => {
    await mount();
    const real = attachments.addAttachment;
    let calls = 0;
    vi.spyOn(attachments, "addAttachment").mockImplementation(async (eventId, f) => {
      if (++calls === 2) throw new Error("配额已满");
      await real(eventId, f);
    });
    await pick([file("one.png"), file("two.png"), file("three.png")]);
    expect(notify.mock.calls).toEqual([["已添加 2 个附件；「two.png」保存失败：配额已满", "err"]]);
    expect(rowNames().sort()).toEqual(["one.png", "three.png"]);
    expect(host.querySelector<HTMLButtonElement>(".attachments-head .btn")!.disabled).toBe(false);
  });

  it("shows the empty text when there are none", async () => {
    await mount();
    expect(host.querySelector(".attachments-empty")?.textContent).toBe(
      "暂无附件。可存放合同照片、新人需求表、现场平面图等（单文件 ≤ 50MB）。",
    );
  });
});
