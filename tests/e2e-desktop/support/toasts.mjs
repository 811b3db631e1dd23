// The toasts the page shows, recorded from inside it: a newer notice replaces the one shown, so
// a test that looks only now and then could miss one.

/** Records every toast text shown from now on, in order, in `window.__toasts`. */
export function watchToasts(s) {
  return s.execute(
    `window.__toasts = [];
     new MutationObserver(() => {
       const text = document.querySelector(".toast")?.textContent;
       if (text && window.__toasts.at(-1) !== text) window.__toasts.push(text);
     }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
  );
}

/** Waits until `text` has been shown; the error names what was shown instead. */
export async function toastShown(s, text, timeoutMs = 20000) {
  try {
    await s.waitFor(`return window.__toasts.includes(arguments[0]);`, {
      args: [text],
      timeoutMs,
    });
  } catch (error) {
    const shown = await s.execute(`return window.__toasts;`);
    throw new Error(`${error.message}; shown: ${JSON.stringify(shown)}`);
  }
}
