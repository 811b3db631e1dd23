// The music view benchmark's library and its measured steps, shared by the Chromium run and the
// desktop-program run. `measureMusicView` runs inside the page and must stay self-contained.

/** A playlist "基准歌单" with `count` songs. */
export function benchLibrary(count, cardMode) {
  const now = Date.now();
  const names = ["婚礼进行曲", "今天你要嫁给我", "Canon", "A Thousand Years"];
  const playlist = {
    id: "bench",
    name: "基准歌单",
    sort_order: 0,
    loop_mode: "sequence",
    p1_mode: cardMode ? 1 : 0,
    locked: 0,
    version: 1,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  };
  const songs = Array.from({ length: count }, (_, i) => ({
    id: `song-${i}`,
    playlist_id: "bench",
    title: `歌曲 ${i + 1} · ${names[i % names.length]}`,
    artist: i % 3 ? "乐队" : null,
    album: null,
    duration_ms: 180000 + i,
    sort_order: i,
    source: "local",
    fade_in_ms: i % 5 ? 0 : 1500,
    fade_out_ms: 0,
    play_mode: "sequence",
    gain_db: 0,
    version: 1,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  }));
  return { playlist, songs };
}

/**
 * With the music view on screen: first lets frames pass idle (the baseline), then opens the playlist (`open` is "store" or the name of its
 * sidebar row), scrolls, types `query` into the search and drags the first song down. For each
 * step the longest time between two painted frames, and the frames over 50 ms where the engine
 * reports them.
 */
export async function measureMusicView({ query, cardMode, open }) {
  const nextFrame = () => new Promise((ok) => requestAnimationFrame(ok));
  const long = [];
  const reportsLongFrames = PerformanceObserver.supportedEntryTypes?.includes(
    "long-animation-frame",
  );
  if (reportsLongFrames) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) long.push(e.duration);
    }).observe({ type: "long-animation-frame", buffered: false });
  }

  async function measure(frames, step) {
    long.length = 0;
    let last = await nextFrame();
    let worst = 0;
    for (let frame = 0; frame < frames; frame++) {
      step(frame);
      const at = await nextFrame();
      worst = Math.max(worst, at - last);
      last = at;
    }
    await new Promise((ok) => setTimeout(ok, 200));
    return { worst, over50: reportsLongFrames ? long.length : null };
  }

  const results = {};
  // Frames with nothing to do: how steady this machine's frames are at the moment.
  results.idle = await measure(120, () => undefined);
  results.open = await measure(12, (frame) => {
    if (frame !== 0) return;
    if (open === "store")
      window.viewHarness.store.getState().setActivePlaylist("bench");
    else
      [...document.querySelectorAll(".side-playlists .side-item")]
        .find((e) => e.textContent.includes(open))
        .click();
  });
  const scroller = () => document.querySelector(".song-scroller");
  results.scroll = await measure(120, () => {
    scroller().scrollTop += 400;
  });
  const search = document.querySelector('input[placeholder="搜索歌名 / 歌手"]');
  const setValue = Object.getOwnPropertyDescriptor(
    HTMLInputElement.prototype,
    "value",
  ).set;
  const texts = [...query].map((_, i) => query.slice(0, i + 1)).concat([""]);
  results.filter = await measure(texts.length + 2, (frame) => {
    if (frame >= texts.length) return;
    setValue.call(search, texts[frame]);
    search.dispatchEvent(new Event("input", { bubbles: true }));
  });

  scroller().scrollTop = 0;
  await nextFrame();
  await nextFrame();
  const item = cardMode ? ".song-card" : ".song-row";
  const items = [...document.querySelectorAll(item)];
  const grip = items[0].querySelector(".song-grip").getBoundingClientRect();
  const target = items[Math.min(5, items.length - 1)].getBoundingClientRect();
  const firstTitle = () =>
    document.querySelector(`${item} .song-title`)?.textContent;
  const before = firstTitle();
  const fire = (on, type, x, y) =>
    on.dispatchEvent(
      new PointerEvent(type, {
        bubbles: true,
        cancelable: true,
        clientX: x,
        clientY: y,
      }),
    );
  results.reorder = await measure(40, (frame) => {
    const gripElement = document.querySelector(`${item} .song-grip`);
    if (frame === 0) fire(gripElement, "pointerdown", grip.x + 4, grip.y + 4);
    if (frame === 1) fire(window, "pointermove", grip.x + 4, grip.y + 16);
    if (frame === 2) fire(window, "pointermove", target.x + 60, target.y + 30);
    if (frame === 3) fire(window, "pointerup", target.x + 60, target.y + 30);
  });
  results.reordered = firstTitle() !== before;
  results.rendered = document.querySelectorAll(item).length;
  return results;
}

/** Prints one run's figures. */
export function printFigures(title, r) {
  console.log(
    `${title} (${r.rendered} items rendered${r.reordered ? "" : ", THE DRAG MOVED NOTHING"})`,
  );
  for (const step of ["idle", "open", "scroll", "filter", "reorder"]) {
    const { worst, over50 } = r[step];
    const counted = over50 === null ? "" : `, frames over 50 ms: ${over50}`;
    console.log(
      `  ${step.padEnd(8)} longest frame ${worst.toFixed(1).padStart(6)} ms${counted}`,
    );
  }
}
