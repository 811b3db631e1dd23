// The running order inside the real program: a run-down from a template, a song pushed by another
// device linked to an item and played from it, and done marks that move the progress.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { clickButton, signIn } from "./support/signIn.mjs";
import { startWithPushedPlaylist, toneSong } from "./support/pushedPlaylist.mjs";

const PHONE = "13800006666";

let cloud;
let app;
before(async () => {
  ({ cloud, app } = await startWithPushedPlaylist(PHONE, { id: "pl-stage", name: "仪式" }, [
    toneSong("s-stage", "入场曲"),
  ]));
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

const clickRow = (s, index, css = "") =>
  s.waitFor(
    `const row = document.querySelectorAll(".stage-row")[arguments[0]];
     const target = row && (arguments[1] ? row.querySelector(arguments[1]) : row);
     if (target) target.click();
     return Boolean(target);`,
    { args: [index, css] },
  );

const progress = (s) =>
  s.execute(
    `return document.querySelector(".stage-progress-text")?.textContent;`,
  );

test("a run-down is made from a template and run with a linked song", async () => {
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await clickButton(s, "现场执行流程·音乐·台词同屏");
  await clickButton(s, "从模板新增");
  await s.waitFor(
    `const card = [...document.querySelectorAll(".stage-tpl-card")].find((c) => c.textContent.includes("答谢宴流程"));
     const apply = card && [...card.querySelectorAll("button")].find((b) => b.textContent === "套用此模板");
     if (apply) apply.click();
     return Boolean(apply);`,
  );
  await s.waitFor(
    `return document.querySelectorAll(".stage-row").length === 8;`,
  );
  assert.equal(await progress(s), "0/8 环节 · 0%");

  await clickButton(s, "编辑");
  await clickRow(s, 2);
  await clickButton(s, "选歌");
  await s.waitFor(
    `const row = [...document.querySelectorAll(".stage-picker-row")].find((r) => r.textContent.includes("入场曲"));
     if (row) row.click();
     return Boolean(row);`,
    { timeoutMs: 15000 },
  );
  await s.waitFor(
    `return document.querySelector(".stage-song .btn.primary") !== null;`,
  );
  await clickButton(s, "保存");

  await clickRow(s, 0, ".stage-done");
  await clickRow(s, 1, ".stage-done");
  assert.equal(await progress(s), "2/8 环节 · 25%");
  await clickRow(s, 2);
  await s.waitFor(
    `return document.querySelector(".pb-play")?.getAttribute("aria-pressed") === "true";`,
    { timeoutMs: 20000 },
  );
  assert.equal(
    await s.execute(`return document.querySelector(".pb-title").textContent;`),
    "入场曲",
  );
  assert.equal(
    await s.execute(
      `return document.querySelector(".stage-current-title").textContent;`,
    ),
    "新人入场",
  );
  await s.waitFor(
    `return document.querySelector(".stage-song .btn.primary")?.textContent === "暂停";`,
  );
});
