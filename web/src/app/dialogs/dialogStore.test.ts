import { beforeEach, describe, expect, it } from "vitest";
import { DialogStore, openConfirm, openFields, openPrompt } from "./dialogStore";

const settled = <T>(promise: Promise<T>) => {
  const state: { done: boolean; value?: T } = { done: false };
  promise.then((value) => Object.assign(state, { done: true, value }));
  return state;
};
const tick = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => DialogStore.getState().clear());

describe("DialogStore", () => {
  it.each([
    {
      kind: "confirm",
      open: () => openConfirm({ title: "t", message: "m" }),
      close: (v: unknown) => DialogStore.getState().closeConfirm(v as boolean),
      answer: true,
      slot: "confirmDlg",
    },
    {
      kind: "prompt",
      open: () => openPrompt({ title: "t" }),
      close: (v: unknown) => DialogStore.getState().closePrompt(v as string),
      answer: "  名字 ",
      slot: "promptDlg",
    },
    {
      kind: "fields",
      open: () => openFields({ title: "t", fields: [] }),
      close: (v: unknown) => DialogStore.getState().closeFields(v as Record<string, string>),
      answer: { a: "1" },
      slot: "fieldsDlg",
    },
  ] as const)(
    "$kind answers once, with the slot emptied first",
    async ({ open, close, answer, slot }) => {
      const promise = open();
      const seen: unknown[] = [];
      promise.then(() => seen.push(DialogStore.getState()[slot]));
      close(answer);
      close("a second answer");
      expect(await promise).toEqual(answer);
      expect(seen).toEqual([null]);
    },
  );

  it("a replaced request settles as cancelled and the newer one stays pending", async () => {
    const first = openConfirm({ title: "一", message: "" });
    const firstPrompt = openPrompt({ title: "一" });
    const firstForm = openFields({ title: "一", fields: [] });
    const second = settled(openConfirm({ title: "二", message: "" }));
    openPrompt({ title: "二" });
    openFields({ title: "二", fields: [] });

    expect([await first, await firstPrompt, await firstForm]).toEqual([false, null, null]);
    await tick();
    expect(second.done).toBe(false);
    expect(DialogStore.getState().confirmDlg?.title).toBe("二");
    DialogStore.getState().closeConfirm(true);
    await tick();
    expect(second).toEqual({ done: true, value: true });
  });

  it("clear empties every slot and cancels each pending request", async () => {
    const answers = Promise.all([
      openConfirm({ title: "t", message: "" }),
      openPrompt({ title: "t" }),
      openFields({ title: "t", fields: [] }),
    ]);
    DialogStore.getState().clear();
    const { confirmDlg, promptDlg, fieldsDlg } = DialogStore.getState();
    expect([confirmDlg, promptDlg, fieldsDlg]).toEqual([null, null, null]);
    expect(await answers).toEqual([false, null, null]);
  });
});
