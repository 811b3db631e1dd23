// What a host cannot reach in the page as it stands: every visible control must lie inside the
// window, or inside a card that scrolls and itself lies inside the window, and must not lie
// under another control. Shared by the browser and the desktop suites: `reachabilityAudit` runs
// in the page on its own (no outside names), so either driver can hand it over as a script.

/** One line per fault of the page as it is shown now. */
export function reachabilityAudit() {
  const CONTROLS =
    "button, input:not([type=hidden]), select, textarea, a[href], [role=button], [role=menuitem], [role=slider]";
  const SLACK = 1;
  const faults = [];
  const name = (el) => {
    const text = (
      el.getAttribute("aria-label") ||
      el.title ||
      el.textContent ||
      el.placeholder ||
      ""
    )
      .trim()
      .replace(/\s+/g, " ")
      .slice(0, 30);
    return `<${el.tagName.toLowerCase()}${el.className ? "." + String(el.className).split(" ").join(".") : ""}> "${text}"`;
  };
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const style = getComputedStyle(el);
    return style.visibility !== "hidden" && Number(style.opacity) > 0.05;
  };
  const inSticky = (el) => {
    for (let node = el; node; node = node.parentElement) {
      if (getComputedStyle(node).position === "sticky") return true;
    }
    return false;
  };
  const scrolls = (value) => value === "auto" || value === "scroll";
  const clips = (value) => value === "hidden" || value === "clip";

  // The box a control can be seen in, after scrolling every card that holds it as far as it goes.
  const reachBox = (el) => {
    let box = el.getBoundingClientRect();
    box = {
      left: box.left,
      top: box.top,
      right: box.right,
      bottom: box.bottom,
    };
    const own = { ...box };
    for (
      let node = el;
      node && node !== document.documentElement;
      node = node.parentElement
    ) {
      const style = getComputedStyle(node);
      if (node !== el) {
        const r = node.getBoundingClientRect();
        for (const [axis, overflow, lo, hi, scroll] of [
          ["x", style.overflowX, "left", "right", node.scrollLeft],
          ["y", style.overflowY, "top", "bottom", node.scrollTop],
        ]) {
          if (scrolls(overflow)) {
            if (own[lo] < r[lo] - scroll - SLACK)
              return { fault: `lies before the start of ${name(node)}` };
            box[lo] = Math.max(r[lo], Math.min(box[lo], r[hi]));
            box[hi] = Math.min(r[hi], Math.max(box[hi], r[lo]));
          } else if (
            clips(overflow) &&
            (box[lo] < r[lo] - SLACK || box[hi] > r[hi] + SLACK)
          ) {
            return { fault: `is cut off by ${name(node)} (${axis})` };
          }
        }
      }
      // A card's controls (or the part of the card that scrolls them) stay within the card.
      if (node !== el && node.classList.contains("card")) {
        const r = node.getBoundingClientRect();
        if (box.top < r.top - SLACK || box.bottom > r.bottom + SLACK) {
          return { fault: `spills out of ${name(node)}` };
        }
      }
      if (style.position === "fixed") break;
    }
    if (
      box.left < -SLACK ||
      box.top < -SLACK ||
      box.right > innerWidth + SLACK ||
      box.bottom > innerHeight + SLACK
    ) {
      return { fault: `lies outside the ${innerWidth}×${innerHeight} window` };
    }
    return { box };
  };

  // Under an open dialog only the dialog's own controls can be worked.
  const dialogs = document.querySelectorAll("[aria-modal=true]");
  const scope = dialogs.length > 0 ? dialogs[dialogs.length - 1] : document;
  const shown = [...scope.querySelectorAll(CONTROLS)].filter(visible);
  const placed = [];
  const seen = [];
  for (const el of shown) {
    const { fault, box } = reachBox(el);
    if (fault) faults.push(`${name(el)} ${fault}`);
    else if (box.right - box.left > 0 && box.bottom - box.top > 0) {
      placed.push(el);
      seen.push(box);
    }
  }
  // Overlap is judged on what is on screen now, between controls neither holding the other.
  for (let i = 0; i < placed.length; i++) {
    for (let j = i + 1; j < placed.length; j++) {
      const [a, b] = [placed[i], placed[j]];
      if (a.contains(b) || b.contains(a)) continue;
      // A bar that sticks over its scrolling card lets what is under it scroll out.
      if (inSticky(a) !== inSticky(b)) continue;
      const w =
        Math.min(seen[i].right, seen[j].right) -
        Math.max(seen[i].left, seen[j].left);
      const h =
        Math.min(seen[i].bottom, seen[j].bottom) -
        Math.max(seen[i].top, seen[j].top);
      if (w <= 2 || h <= 2) continue;
      // A control another one is drawn over cannot be hit where they meet.
      const x = Math.max(seen[i].left, seen[j].left) + w / 2;
      const y = Math.max(seen[i].top, seen[j].top) + h / 2;
      const hit = document.elementFromPoint(x, y);
      if (
        hit &&
        (a.contains(hit) ||
          b.contains(hit) ||
          hit.contains(a) ||
          hit.contains(b))
      ) {
        faults.push(`${name(a)} overlaps ${name(b)}`);
      }
    }
  }
  return faults;
}

/** The audit as a WebDriver script body. */
export const reachabilityScript = `return (${reachabilityAudit})();`;

/**
 * How many of the elements `selector` finds a host sees whole without scrolling: inside the
 * window and inside every box around them that scrolls or clips. Runs in the page on its own.
 */
export function rowsInView(selector) {
  const SLACK = 1;
  const within = (b, r) =>
    b.top >= r.top - SLACK &&
    b.bottom <= r.bottom + SLACK &&
    b.left >= r.left - SLACK &&
    b.right <= r.right + SLACK;
  const windowBox = { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
  return [...document.querySelectorAll(selector)].filter((el) => {
    const box = el.getBoundingClientRect();
    if (box.width < 1 || box.height < 1 || !within(box, windowBox))
      return false;
    for (let node = el.parentElement; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      const holds =
        style.overflowX !== "visible" || style.overflowY !== "visible";
      if (holds && !within(box, node.getBoundingClientRect())) return false;
    }
    return true;
  }).length;
}

/** The count as a WebDriver script body; the selector is its first argument. */
export const rowsInViewScript = `return (${rowsInView})(arguments[0]);`;

// The workbench's function cards and the view each one opens.
export const VIEW_CARDS = [
  ["音乐播放", "music"],
  ["档期管理", "schedule"],
  ["现场执行", "stage"],
  ["台词管理", "scripts"],
  ["控台录音", "recording"],
  ["格式转换", "transcode"],
  ["人声消除", "vocal"],
  ["音乐剪辑", "editor"],
];
