// The workbench's keys in a browser: Space toggles playback except while typing in a field, and
// the command palette finds a song, a booking and a script and opens each.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { repoRoot } from "./support/browser.mjs";
import {
  frameStore,
  openFramePage,
  waitForFrameStore,
} from "./support/framePage.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { monoWav16 } from "./support/wav.mjs";

let bench;

before(async () => {
  bench = await startPageBench("frame");
});

after(() => bench?.close());

const tone = monoWav16(8000, 8000 * 30, (i) =>
  Math.round(9000 * Math.sin(i / 3)),
);

const store = frameStore;
const waitForStore = waitForFrameStore;

test("Space plays and pauses, the palette finds and opens a song, a booking and a script", async () => {
  const { page, errors } = await openFramePage(bench, "13800006666");

  await store(page, async (s) => {
    await s.createPlaylist("开场");
    await s.createPlaylist("晚宴");
  });
  const [withSong, other] = await store(page, (s) =>
    s.playlists.map((p) => p.id),
  );
  await store(page, (s, id) => s.setActivePlaylist(id), withSong);
  await page.evaluate(
    (bytes) =>
      window.frameHarness.importFiles([
        { name: "入场曲.wav", type: "audio/wav", bytes },
      ]),
    [...tone],
  );
  await store(
    page,
    async (s, id) => {
      s.setActivePlaylist(id);
      await s.createEvent({
        title: "陈林婚礼",
        groom_name: "陈一鸣",
        event_date: "2026-10-01",
      });
      await s.createScript({
        title: "开场白",
        content: "各位来宾，欢迎来到今天的婚礼现场",
      });
    },
    other,
  );

  // Space on the page: play, then pause; the page does not scroll.
  await store(page, (s, id) => s.setActivePlaylist(id), withSong);
  await page.locator(".fn-card", { hasText: "档期管理" }).click();
  await page.keyboard.press("Space");
  await waitForStore(page, (s) => s.playing && s.currentSongId !== null);
  await page.keyboard.press("Space");
  await waitForStore(page, (s) => !s.playing);

  // Space in a text field types a blank and leaves playback alone.
  await page.getByRole("button", { name: "新建档期" }).click();
  const title = page.getByPlaceholder("如：陈先生 & 林小姐 婚礼");
  await title.click();
  await page.keyboard.type("a b");
  assert.equal(await title.inputValue(), "a b");
  assert.equal(await store(page, (s) => s.playing), false);
  await page.getByRole("button", { name: "取消" }).click();

  const palette = page.getByPlaceholder(
    "搜索音乐、档期、台词，或输入页面名跳转…",
  );
  async function find(query, title) {
    await page.keyboard.press("Control+KeyK");
    await palette.fill(query);
    await page.locator(".palette-row.selected", { hasText: title }).waitFor();
    await palette.press("Enter");
    assert.equal(await palette.count(), 0);
  }

  await store(page, (s, id) => s.setActivePlaylist(id), other);
  await find("入场", "入场曲");
  await waitForStore(
    page,
    (s, id) => s.playing && s.activePlaylistId === id,
    withSong,
  );

  await find("陈一鸣", "陈林婚礼");
  await page.locator(".event-detail h2", { hasText: "陈林婚礼" }).waitFor();

  await find("欢迎来到", "开场白");
  assert.equal(await store(page, (s) => s.view), "stage");

  await page.keyboard.press("Control+KeyK");
  await palette.fill("婚");
  await page.locator(".palette-row.selected").waitFor();
  await mkdir(join(repoRoot, "tests/artifacts"), { recursive: true });
  await page.screenshot({
    path: join(repoRoot, "tests/artifacts/command-palette.png"),
  });
  await palette.fill("没有这个");
  await page.getByText("没有匹配「没有这个」的结果").waitFor();
  await palette.press("Escape");
  assert.equal(await palette.count(), 0);
  assert.deepEqual(errors, []);
});
