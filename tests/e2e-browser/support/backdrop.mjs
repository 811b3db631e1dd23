/** Whether the open dialog's backdrop is what lies under every corner of the window. */
export const backdropCoversWindow = (page) =>
  page.evaluate(() => {
    const backdrop = document.querySelector(".dlg-backdrop");
    const [w, h] = [innerWidth - 2, innerHeight - 2];
    return [
      [1, 1],
      [w, 1],
      [1, h],
      [w, h],
    ].every(([x, y]) => backdrop?.contains(document.elementFromPoint(x, y)));
  });
