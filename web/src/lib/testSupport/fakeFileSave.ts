// The file-saving module for tests: the answers come from the test's fakes, the notices from
// the real module.
import { vi } from "vitest";
import type * as FileSave from "../fileSave";

type Answer = (...args: never[]) => unknown;

export async function fakeFileSave(fakes: { saveBlob?: Answer; saveText?: Answer }) {
  const actual = await vi.importActual<typeof FileSave>("../fileSave");
  const outcome =
    (answer: Answer | undefined) =>
    async (...args: never[]) => ({ answer: await answer?.(...args), failure: null });
  return {
    ...actual,
    saveBlob: fakes.saveBlob,
    saveText: fakes.saveText,
    saveBlobOutcome: outcome(fakes.saveBlob),
    saveTextOutcome: outcome(fakes.saveText),
  };
}
