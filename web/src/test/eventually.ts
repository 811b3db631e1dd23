// Polls until `check` stops throwing, letting React flush between tries: tests wait on the
// result they look for, never on a guess at how long the work takes.
import { act } from "react";

export async function eventually(check: () => unknown, timeoutMs = 10_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      await check();
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await act(async () => new Promise((resolve) => setTimeout(resolve, 5)));
  }
}
