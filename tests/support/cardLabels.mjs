// The function cards' labels as the host sees them: each label on one line, each sub-label whole
// inside its card. Runs in the page on its own; gives one line per card that falls short.

export function cutCardLabels() {
  const faults = [];
  for (const card of document.querySelectorAll(".fn-card")) {
    const label = card.querySelector(".fn-label");
    const sub = card.querySelector(".fn-sub");
    const box = card.getBoundingClientRect();
    const lineHeight = parseFloat(getComputedStyle(label).fontSize) * 1.6;
    if (
      label.scrollWidth > label.clientWidth + 1 ||
      label.getBoundingClientRect().height > lineHeight
    )
      faults.push(`"${label.textContent}" does not keep to one line`);
    const subBox = sub?.getBoundingClientRect();
    if (
      sub &&
      (sub.scrollWidth > sub.clientWidth + 1 ||
        sub.scrollHeight > sub.clientHeight + 1 ||
        subBox.right > box.right + 1 ||
        subBox.bottom > box.bottom + 1)
    )
      faults.push(`"${sub.textContent}" is cut in "${label.textContent}"`);
  }
  return faults;
}

/** The check as a WebDriver script body. */
export const cutCardLabelsScript = `return (${cutCardLabels})();`;
