// The measured steps of the views benchmark, run inside the signed-in app in Chromium and in the
// desktop program alike. `measureViews` must stay self-contained: it is sent to the page as text.

/**
 * With the workbench on screen and the benchmark's records pulled: opens the views of `group`
 * from an empty playlist and drives their steps. For every step the time from the action to the frame after it
 * (the task after the next animation frame, so render, layout and paint are in), its start and
 * the end of its pause on the wall clock (to match with what reached the screen), and for every group the gaps
 * between animation frames over 50 ms while it ran. `settleMs` is a pause after every step, so
 * that what a step still draws afterwards is not taken for the next one's.
 */
export async function measureViews({
  group,
  bigPlaylist,
  emptyPlaylist,
  opensPerView,
  settleMs = 0,
}) {
  const frame = () => new Promise((ok) => requestAnimationFrame(ok));
  const painted = () =>
    new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const until = async (check, what) => {
    const deadline = performance.now() + 30000;
    while (!check()) {
      if (performance.now() > deadline)
        throw new Error(`timed out waiting for ${what}`);
      await frame();
    }
  };
  const settle = () => new Promise((ok) => setTimeout(ok, settleMs));
  const wallClock = () => performance.timeOrigin + performance.now();
  const $ = (css) => document.querySelector(css);
  const byText = (css, text) =>
    [...document.querySelectorAll(css)].find((e) =>
      e.textContent.includes(text),
    );
  const setValue = Object.getOwnPropertyDescriptor(
    HTMLInputElement.prototype,
    "value",
  ).set;
  // A focused field is typed into as keys do it, through editing: when script replaces a
  // focused field's value the engine redraws the whole window, which no key press does.
  const typeInto = (css, value) => {
    const input = $(css);
    const old = input.value;
    if (document.activeElement === input && value.startsWith(old)) {
      document.execCommand("insertText", false, value.slice(old.length));
    } else if (document.activeElement === input && old.startsWith(value)) {
      for (let i = value.length; i < old.length; i++)
        document.execCommand("delete");
    } else {
      setValue.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }
  };
  const typedAndErased = (css, query) => {
    const texts = [...query].map((_, i) => query.slice(0, i + 1));
    return [...texts, ...texts.slice(0, -1).reverse(), ""].map(
      (text) => () => typeInto(css, text),
    );
  };

  // Animation-frame gaps over 50 ms, counted while `watching`.
  let longFrames = [];
  let watching = true;
  let last = performance.now();
  const watch = (now) => {
    if (now - last > 50) longFrames.push(now - last);
    last = now;
    if (watching) requestAnimationFrame(watch);
  };
  requestAnimationFrame(watch);

  async function steps(list) {
    await painted();
    longFrames = [];
    const times = [];
    const starts = [];
    const settled = [];
    for (const step of list) {
      await frame();
      const start = performance.now();
      starts.push(wallClock());
      step();
      await painted();
      times.push(performance.now() - start);
      await settle();
      settled.push(wallClock());
    }
    await painted();
    return { times, starts, settled, longFrames: [...longFrames] };
  }

  // Click to the first painted frame that shows `ready`, once per open.
  async function opens(open, ready, leave) {
    const times = [];
    const starts = [];
    const settled = [];
    longFrames = [];
    for (let i = 0; i < opensPerView; i++) {
      await leave();
      await painted();
      await settle();
      const start = performance.now();
      starts.push(wallClock());
      open();
      await until(ready, "the view");
      await painted();
      times.push(performance.now() - start);
      await settle();
      settled.push(wallClock());
    }
    return { times, starts, settled, longFrames: [...longFrames] };
  }

  // A change of one box's look alone, from script, on each of `boxes` in turn: what it redraws
  // is set against the box of the first. An outline around the box is drawn outside it (the
  // engine lays out the overflow it adds); one `inset` inside its edge is paint alone, which a
  // clipping parent does not hide either.
  async function outlined(boxes, { inset = false } = {}) {
    const figures = await steps(
      boxes.flatMap((box) => [
        () => {
          box.style.outline = "2px solid red";
          box.style.outlineOffset = inset ? "-2px" : "";
        },
        () => {
          box.style.outline = "";
          box.style.outlineOffset = "";
        },
      ]),
    );
    const { width, height } = boxes[0].getBoundingClientRect();
    figures.box = width * height * devicePixelRatio ** 2;
    return figures;
  }

  const card = (label) => () => byText(".fn-card", label).click();
  const playlist = (name) => () =>
    byText(".side-playlists .side-item", name).click();
  const toEmpty = async () => {
    playlist(emptyPlaylist)();
    await until(() => $(".music-empty"), "the empty playlist");
  };
  const palette = () => {
    document.activeElement?.blur?.();
    window.dispatchEvent(
      new KeyboardEvent("keydown", {
        code: "KeyK",
        key: "k",
        ctrlKey: true,
        bubbles: true,
      }),
    );
  };
  const closePalette = async () => {
    if ($(".palette-input")) {
      $(".palette-input").dispatchEvent(
        new KeyboardEvent("keydown", {
          key: "Escape",
          code: "Escape",
          bubbles: true,
        }),
      );
      await until(() => !$(".palette-card"), "the palette to close");
    }
    await toEmpty();
  };

  const month = (text) => () =>
    [...document.querySelectorAll(".schedule-header button")]
      .find((b) => b.textContent.trim() === text)
      .click();
  const firstTitle = () => $(".song-row .song-title")?.textContent;

  // Each group is one call from the runner, so that no call outlasts the driver's reply limit.
  const groups = {
    async idle(r) {
      r.size = `${innerWidth} x ${innerHeight}`;
      await toEmpty();
      r.idle = await steps(Array.from({ length: 60 }, () => () => undefined));
    },
    async schedule(r) {
      r.openSchedule = await opens(
        card("档期管理"),
        () => $(".cal-grid"),
        toEmpty,
      );
      r.months = await steps([
        ...Array.from({ length: 12 }, () => month("‹")),
        ...Array.from({ length: 12 }, () => month("›")),
      ]);
      $(".history-head").click();
      await until(() => $(".history-search"), "the history search");
      r.scheduleSearch = await steps(
        typedAndErased(".history-search", "新郎12"),
      );
    },
    async stage(r) {
      r.openStage = await opens(
        card("现场执行"),
        () => $('[data-drag-id="item0"]'),
        toEmpty,
      );
      r.makeCurrent = await steps(
        Array.from(
          { length: 20 },
          (_, i) => () => $(`[data-drag-id="item${i * 10}"]`).click(),
        ),
      );
      const rows = Array.from({ length: 6 }, (_, i) =>
        $(`[data-drag-id="item${i}"]`),
      );
      const centre = [".stage-current-title", ".stage-song", ".stage-next"].map(
        $,
      );
      r.rowOutline = await outlined(rows);
      r.rowInset = await outlined(rows, { inset: true });
      r.centreOutline = await outlined(centre);
      r.centreInset = await outlined(centre, { inset: true });
    },
    async scripts(r) {
      r.openScripts = await opens(
        card("台词管理"),
        () => $(".scripts-card"),
        toEmpty,
      );
      r.scriptSearch = await steps(
        typedAndErased(
          'input[placeholder="搜索标题 / 正文…"]',
          "交换戒指的台词",
        ),
      );
    },
    async palette(r) {
      r.openPalette = await opens(
        palette,
        () => $(".palette-input"),
        closePalette,
      );
      r.paletteKeys = await steps(typedAndErased(".palette-input", "新娘1999"));
      const key = (name) => () =>
        $(".palette-input").dispatchEvent(
          new KeyboardEvent("keydown", {
            key: name,
            code: name,
            bubbles: true,
          }),
        );
      r.paletteMove = await steps([
        ...Array.from({ length: 8 }, () => key("ArrowDown")),
        ...Array.from({ length: 8 }, () => key("ArrowUp")),
      ]);
      const row = $(".palette-row").getBoundingClientRect();
      r.paletteMove.box = row.width * row.height * devicePixelRatio ** 2;
      await closePalette();
    },
    async music(r) {
      r.openPlaylist = await opens(
        playlist(bigPlaylist),
        () => $(".song-row"),
        toEmpty,
      );
      r.scroll = await steps(
        Array.from(
          { length: 60 },
          () => () => ($(".song-scroller").scrollTop += 400),
        ),
      );
      $(".song-scroller").scrollTop = 0;
      await painted();
      const songs = [...document.querySelectorAll(".song-row")].slice(0, 6);
      r.songOutline = await outlined(songs);
      r.songInset = await outlined(songs, { inset: true });
      r.musicSearch = await steps(
        typedAndErased('input[placeholder="搜索歌名 / 歌手"]', "歌曲 12"),
      );
      const before = firstTitle();
      r.sort = await steps([() => byText("button", "一键排序").click()]);
      const sortedAt = performance.now();
      await until(() => firstTitle() !== before, "the sorted list");
      r.sortShown = performance.now() - sortedAt + r.sort.times[0];
    },
  };
  const r = {};
  await groups[group](r);
  watching = false;
  return r;
}

export const GROUPS = [
  "idle",
  "schedule",
  "stage",
  "scripts",
  "palette",
  "music",
];

export const ROWS = [
  ["idle", "no work (this machine's frame steadiness)"],
  ["openSchedule", "click → schedule painted"],
  ["months", "schedule month change (2,000 bookings)"],
  ["scheduleSearch", "schedule history search keystroke"],
  ["openStage", "click → running order painted"],
  ["makeCurrent", "running order, 200 items: make current"],
  ["rowOutline", "running order: one row's outline, from script"],
  ["rowInset", "running order: one row's inset outline, script"],
  ["centreOutline", "running order: a centre box's outline, script"],
  ["centreInset", "running order: a centre box's inset outline"],
  ["openScripts", "click → scripts painted"],
  ["scriptSearch", "scripts search keystroke (1,000)"],
  ["openPalette", "Ctrl+K → palette painted"],
  ["paletteKeys", "palette keystroke (5,000 + 2,000 + 1,000)"],
  ["paletteMove", "palette arrow key (selection moves a row)"],
  ["openPlaylist", "click → 5,000-song playlist painted"],
  ["scroll", "music view scroll step (400 px)"],
  ["songOutline", "music view: one row's outline, from script"],
  ["songInset", "music view: one row's inset outline, script"],
  ["musicSearch", "music view search keystroke"],
  ["sort", "music view sort click (to its frame)"],
];
