// Every view at the program's minimum window (1280×720) and in a small browser (1024×640), in
// both themes: each visible control lies inside the window or a card that scrolls, and none lies
// under another. Then the pressure points: a menu opened in the window's corner, a selection
// dragged out of the event editor onto its backdrop, and the slider keys of the player bar.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { frameStore, openFramePage } from "./support/framePage.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { cutCardLabels } from "../support/cardLabels.mjs";
import {
  reachabilityAudit,
  rowsInView,
  VIEW_CARDS,
} from "../support/reachability.mjs";
import { monoWav16 } from "./support/wav.mjs";

const SIZES = [
  { width: 1280, height: 720 },
  { width: 1024, height: 640 },
];
const tone = [
  ...monoWav16(8000, 16000, (i) => Math.round(9000 * Math.sin(i / 3))),
];

let bench, page, errors;

before(async () => {
  bench = await startPageBench("frame");
  ({ page, errors } = await openFramePage(bench, "13800042042"));
  await page.evaluate(async (bytes) => {
    const { store, importFiles } = window.frameHarness;
    await store.getState().createPlaylist("婚礼进行曲");
    store.getState().setActivePlaylist(store.getState().playlists[0].id);
    const files = [
      "入场曲",
      "交换戒指",
      "切蛋糕",
      "敬酒",
      "送客",
      "开场",
      "誓言",
      "尾声",
    ];
    await importFiles(
      files.map((name) => ({ name: `${name}.wav`, type: "audio/wav", bytes })),
    );
    const today = new Date().toISOString().slice(0, 10);
    for (const title of ["陈先生 & 林小姐 婚礼", "王先生 & 李小姐 婚礼"]) {
      await store
        .getState()
        .createEvent({ title, event_date: today, venue_name: "金色大厅" });
    }
    await store
      .getState()
      .createScript({ title: "开场白", content: "各位来宾，大家好。" });
  }, tone);
});

after(() => bench?.close());

const card = (label) => page.locator(".fn-card", { hasText: label }).click();

/** Audits the page at both sizes and both themes; `prepare` runs again after each resize. */
async function auditEverywhere(label, faults, prepare = async () => {}) {
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await prepare();
    for (const theme of ["light", "dark"]) {
      await page.evaluate(
        (t) => (document.documentElement.dataset.theme = t),
        theme,
      );
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => done())),
      );
      const found = [
        ...(await page.evaluate(reachabilityAudit)),
        ...(await page.evaluate(cutCardLabels)),
      ];
      for (const fault of found) {
        faults.push(`${label} ${size.width}×${size.height} ${theme}: ${fault}`);
        if (process.env.DEBUG_REACH) console.error(faults.at(-1));
      }
    }
  }
}

test("every control of every view is reachable at 1280×720 and 1024×640 in both themes", async () => {
  const faults = [];
  for (const [label, view] of VIEW_CARDS) {
    await card(label);
    await page.locator(`[data-view=${view}]`).first().waitFor();
    await auditEverywhere(label, faults);
  }
  await page.locator(".sidebar").getByRole("button", { name: "设置" }).click();
  await auditEverywhere("设置", faults);

  // The states with the most on screen.
  await card("档期管理");
  await page.getByRole("button", { name: "新建档期" }).click();
  const editor = page.getByRole("dialog", { name: "新建档期" });
  await editor.waitFor();
  await auditEverywhere("新建档期", faults);
  await editor.getByRole("button", { name: "取消" }).click();

  await card("现场执行");
  await page.getByRole("button", { name: "从模板新增" }).click();
  await page
    .locator(".stage-tpl-card", { hasText: "答谢宴流程" })
    .getByRole("button", { name: "套用此模板" })
    .click();
  await page.locator(".stage-row").first().click();
  await auditEverywhere("现场执行 当前环节", faults);
  await page.getByRole("button", { name: "编辑", exact: true }).click();
  await page
    .locator(".stage-row[data-drag-id]")
    .first()
    .click({ position: { x: 60, y: 12 } });
  await auditEverywhere("现场执行 编辑", faults);
  await page.getByRole("button", { name: "取消", exact: true }).click();

  await card("台词管理");
  await page.getByRole("button", { name: "AI 写台词" }).click();
  await page.getByRole("button", { name: "API 配置" }).click();
  await auditEverywhere("台词管理 API 配置", faults);
  await page.mouse.click(2, 2);
  await page
    .getByRole("dialog", { name: "AI 写台词" })
    .waitFor({ state: "detached" });

  await card("格式转换");
  const wavs = Array.from({ length: 6 }, (_, i) => ({
    name: `曲目${i + 1}.wav`,
    mimeType: "audio/wav",
    buffer: Buffer.from(tone),
  }));
  await page
    .locator("[data-view=transcode] input[type=file]")
    .first()
    .setInputFiles(wavs);
  await page.getByText("曲目6.wav").waitFor();
  await auditEverywhere("格式转换 队列", faults);

  await card("音乐剪辑");
  await page.locator("[data-view=editor] input[type=file]").setInputFiles({
    name: "入场曲.wav",
    mimeType: "audio/wav",
    buffer: Buffer.from(tone),
  });
  await page.locator(".clip-wave").waitFor();
  await auditEverywhere("音乐剪辑 已载入", faults);

  assert.deepEqual(faults, []);
  assert.deepEqual(errors, []);
});

test("at 1280×720 a locked show list keeps ten rows in view, and a month and a sheet's attachments show whole", async () => {
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
  await page.evaluate(
    (bytes) =>
      window.frameHarness.importFiles(
        Array.from({ length: 8 }, (_, i) => ({
          name: `加曲${i + 1}.wav`,
          type: "audio/wav",
          bytes,
        })),
      ),
    tone,
  );
  await card("音乐播放");
  await frameStore(page, (s) => s.locked || s.toggleLock());
  await page.locator(".warn-banner").waitFor();
  await page.locator(".toast").waitFor({ state: "detached" });
  const rows = await page.evaluate(
    rowsInView,
    "[data-view=music] [data-drag-id]",
  );
  await frameStore(page, (s) => s.locked && s.toggleLock());
  assert.ok(rows >= 10, `${rows} rows of the locked list in view`);

  await card("档期管理");
  await page.locator(".cal-cell").first().waitFor();
  assert.equal((await page.evaluate(rowsInView, ".cal-cell")) / 7, 6);
  await page.locator(".cal-entry").first().click();
  await page.locator(".event-detail").waitFor();
  assert.equal(await page.evaluate(rowsInView, ".attachments-head"), 1);
});

test("a notice covers no control and a warning is drawn in the warning colour", async () => {
  await page.evaluate(() => (document.documentElement.dataset.theme = "light"));
  await card("音乐播放");
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await frameStore(page, (s) => s.notify("歌单已锁定，无法修改", "warn"));
    const toast = page.locator(".toast.warn");
    await toast.waitFor();
    const covered = await toast.evaluate((notice) => {
      const box = notice.getBoundingClientRect();
      const controls = document.querySelectorAll(
        "button, input, select, textarea, a[href]",
      );
      return [...controls]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return (
            r.width > 0 &&
            r.left < box.right &&
            r.right > box.left &&
            r.top < box.bottom &&
            r.bottom > box.top
          );
        })
        .map((el) => el.textContent.trim() || el.outerHTML.slice(0, 60));
    });
    assert.deepEqual(covered, [], `${size.width}×${size.height}`);
    const [background, accent] = await toast.evaluate((notice) => [
      getComputedStyle(notice).backgroundColor,
      getComputedStyle(document.documentElement)
        .getPropertyValue("--accent")
        .trim(),
    ]);
    assert.notEqual(background, accent);
    assert.equal(background, "rgb(194, 124, 14)");
  }
});

test("the song menu opened in the window's corner stays inside it", async () => {
  await page.setViewportSize({ width: 1024, height: 640 });
  await card("音乐播放");
  // A secondary click as the window's bottom-right corner would give it.
  await page
    .locator("[data-view=music] [data-drag-id]")
    .first()
    .dispatchEvent("contextmenu", {
      clientX: 1020,
      clientY: 636,
      bubbles: true,
    });
  const menu = page.locator(".ctx-menu");
  await menu.waitFor();
  const placed = await menu.boundingBox();
  assert.ok(placed.x >= 0 && placed.x + placed.width <= 1024, `x ${placed.x}`);
  assert.ok(placed.y >= 0 && placed.y + placed.height <= 640, `y ${placed.y}`);
  await menu.getByText("删除").hover();
  await page.mouse.move(5, 5);
  await menu.waitFor({ state: "detached" });
});

test("arrow keys on a focused slider move the slider, not the song", async () => {
  await page.setViewportSize({ width: 1280, height: 720 });
  const slider = page
    .locator(".player-bar input[type=range], .pb input[type=range]")
    .first();
  await slider.focus();
  const before = await slider.inputValue();
  const seeks = await page.evaluate(() => {
    const store = window.frameHarness.store;
    const calls = [];
    const seek = store.getState().seek;
    store.setState({ seek: (ms) => (calls.push(ms), seek(ms)) });
    window.__seeks = calls;
    return calls.length;
  });
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  assert.notEqual(await slider.inputValue(), before);
  assert.equal(await page.evaluate(() => window.__seeks.length), seeks);
});

test("a selection dragged out of the event editor onto its backdrop keeps the form open", async () => {
  await card("档期管理");
  await page.getByRole("button", { name: "新建档期" }).click();
  const editor = page.getByRole("dialog", { name: "新建档期" });
  const title = editor.getByPlaceholder("如：陈先生 & 林小姐 婚礼");
  await title.fill("陈先生 & 林小姐 婚礼");
  const box = await title.boundingBox();
  await page.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(4, 4, { steps: 5 });
  await page.mouse.up();
  assert.equal(await title.inputValue(), "陈先生 & 林小姐 婚礼");
  await editor.getByRole("button", { name: "保存" }).click();
  await editor.waitFor({ state: "detached" });
});
