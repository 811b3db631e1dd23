// What a host meets in the real program on the day: the show's keys after a choice in a list,
// Space on the recording controls and the meters after a take, a segment typed and counted, a
// busy day in order and reached whole, the song menu under the lock, an AI refusal explained.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startFakeChat } from "../e2e-browser/support/fakeChat.mjs";
import { signInOtherDevice } from "../e2e-browser/support/otherDevice.mjs";
import { startCloud } from "./support/cloud.mjs";
import { toneSong } from "./support/pushedPlaylist.mjs";
import {
  clickButton,
  openPlaylist,
  openView,
  signIn,
} from "./support/signIn.mjs";
import { launch } from "./support/webdriver.mjs";

const PHONE = "13800059059";
const OWN_TEXT = "我自己写的开场：";
const REPLY = "各位来宾，欢迎来到婚礼现场！";
const SPACE = "\uE00D";
const ARROW_DOWN = "\uE015";
const CONTROL = "\uE009";
const ENTER = "\uE007";

const today = new Date(Date.now() - new Date().getTimezoneOffset() * 60000)
  .toISOString()
  .slice(0, 10);

let cloud;
let app;

before(async () => {
  cloud = await startCloud();
  const other = await signInOtherDevice(cloud, PHONE);
  await other.createPlaylist({ id: "pl-show", name: "婚礼进行曲" }, [
    toneSong("s-show-1", "入场曲"),
    toneSong("s-show-2", "敬酒"),
  ]);
  const now = Date.now();
  // Four bookings of one day, pushed in an order that is not the day's.
  await other.create(
    "event",
    [
      ["婚礼 C", "17:00"],
      ["婚礼 A", "09:15"],
      ["婚礼 D", "18:30"],
      ["婚礼 B", "11:30"],
    ].map(([title, event_time], i) => ({
      id: `ev-show-${i}`,
      title,
      event_date: today,
      event_time,
      status: "pending",
      session_type: "dinner",
      version: 1,
      created_at: now,
      updated_at: now,
    })),
  );
  app = await launch({
    env: {
      LUMARO_AUDIO_INPUT: "synthetic",
      LUMARO_SYNTHETIC_NAME: "调音台 输入",
      LUMARO_SYNTHETIC_RATE: "8000",
      LUMARO_SYNTHETIC_CHANNELS: "1",
    },
  });
  await signIn(app.session, cloud, PHONE);
  await openPlaylist(app.session, "婚礼进行曲");
  await app.session.waitFor(
    `return document.querySelectorAll("[data-view=music] [data-drag-id]").length === 2;`,
    { timeoutMs: 20000 },
  );
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

const playing = `return document.querySelector(".pb-play")?.getAttribute("aria-pressed") === "true";`;

/** Keys pressed one after the other into whatever has the focus; `held` stays down meanwhile. */
async function press(s, keyList, held = null) {
  const actions = [];
  if (held) actions.push({ type: "keyDown", value: held });
  for (const key of keyList)
    actions.push(
      { type: "keyDown", value: key },
      { type: "keyUp", value: key },
    );
  if (held) actions.push({ type: "keyUp", value: held });
  await s.cmd("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions }],
  });
  await s.cmd("DELETE", "/actions");
}

/** Keys sent to the element `css` finds, as the keyboard would type them. */
async function keys(s, css, text) {
  const element = await s.findElement(css);
  await s.cmd("POST", `/element/${element}/value`, { text });
}

test("after a loop mode is chosen, Space and Ctrl+L still act; the list keeps its arrows", async () => {
  const s = app.session;
  const loop = "[data-view=music] select";
  await s.execute(
    `const select = document.querySelector(arguments[0]);
     select.value = "list_loop";
     select.dispatchEvent(new Event("change", { bubbles: true }));
     select.focus();`,
    [loop],
  );
  await press(s, [SPACE]);
  await s.waitFor(playing);
  await press(s, [SPACE]);
  await s.waitFor(`return !(${playing.slice(7, -1)});`);
  await press(s, ["l"], CONTROL);
  await s.waitFor(`return document.querySelector(".warn-banner") !== null;`);
  await press(s, ["l"], CONTROL);
  await s.waitFor(`return document.querySelector(".warn-banner") === null;`);
  await s.execute(`document.querySelector(arguments[0]).focus();`, [loop]);
  await press(s, [ARROW_DOWN]);
  await s.waitFor(
    `return document.querySelector(arguments[0]).value === "single_loop";`,
    { args: [loop] },
  );
  assert.equal(
    await s.execute(
      `return document.activeElement === document.querySelector(arguments[0]);`,
      [loop],
    ),
    true,
  );
});

test("Space on the focused start button starts the take, and the meters fall to no level after it", async () => {
  const s = app.session;
  await openView(s, "控台录音", "recording");
  const meterLit = `const g = document.querySelector(".rec-meter").getContext("2d");
     return g.getImageData(14, 12, 1, 1).data[3] > 0;`;
  assert.equal(await s.execute(meterLit), false);
  await s.execute(
    `[...document.querySelectorAll(".rec-view button")].find((b) => b.textContent === "开始录音").focus();`,
  );
  await press(s, [SPACE]);
  await s.waitFor(
    `return document.querySelector(".rec-status")?.textContent === " 录音中";`,
    { timeoutMs: 20000 },
  );
  assert.equal(await s.execute(playing), false);
  await s.waitFor(meterLit, { timeoutMs: 10000 });
  await clickButton(s, "停止并保存");
  await s.waitFor(
    `return document.querySelector(".rec-status")?.textContent === "空闲";`,
    { timeoutMs: 20000 },
  );
  assert.equal(await s.execute(meterLit), false);
});

test("a typed segment end is taken on Enter, and the clock counts within the segment", async () => {
  const s = app.session;
  await openView(s, "音乐播放", "music");
  await s.execute(
    `const row = [...document.querySelectorAll("[data-view=music] [data-drag-id]")].find((r) => r.textContent.includes("敬酒"));
     row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 400, clientY: 300 }));
     [...document.querySelectorAll(".ctx-menu [role=menuitem]")].find((b) => b.textContent === "区间播放").click();`,
  );
  await s.waitFor(`return document.querySelector(".seg-canvas") !== null;`, {
    timeoutMs: 20000,
  });
  const field = (row, index) =>
    `.seg-card > :nth-child(${row}) .time-part:nth-child(${index}) input`;
  const rows = await s.execute(
    `return [...document.querySelectorAll(".seg-card > .seg-row")].map((r) => [...r.parentElement.children].indexOf(r) + 1);`,
  );
  const [startRow, endRow] = rows;
  const typeInto = async (css, text) => {
    await s.execute(`document.querySelector(arguments[0]).select();`, [css]);
    await press(s, [...text]);
  };
  await typeInto(field(startRow, 2), "2");
  await typeInto(field(endRow, 2), "6");
  assert.equal(
    await s.execute(`return document.querySelector(arguments[0]).value;`, [
      field(endRow, 2),
    ]),
    "6",
  );
  await press(s, [ENTER]);
  await s.waitFor(
    `return document.querySelector(".seg-length")?.textContent === "区间时长：00:04";`,
  );
  await clickButton(s, "确定");
  await s.waitFor(
    `return [...document.querySelectorAll("[data-view=music] .chip")].some((c) => c.textContent === "区间 00:02–00:06");`,
  );
  await s.execute(
    `[...document.querySelectorAll("[data-view=music] [data-drag-id]")].find((r) => r.textContent.includes("敬酒")).querySelector(".song-title").click();`,
  );
  await s.waitFor(playing, { timeoutMs: 20000 });
  await s.waitFor(
    `const t = document.querySelectorAll(".player-bar .pb-time");
     return t[0]?.textContent === "00:01" && t[1]?.textContent === "00:04";`,
    { timeoutMs: 10000 },
  );
  await s.execute(`document.querySelector(".pb-btn[title='停止']").click();`);
});

test("a busy day is listed by time, and +1 场 opens its fourth booking", async () => {
  const s = app.session;
  await openView(s, "档期管理", "schedule");
  await s.waitFor(
    `return [...document.querySelectorAll(".upcoming-item b")].map((b) => b.textContent).join() === "婚礼 A,婚礼 B,婚礼 C,婚礼 D";`,
    { timeoutMs: 20000 },
  );
  await s.execute(
    `document.querySelector(\`.cal-cell[data-date="${today}"] .cal-more\`).click();`,
  );
  await s.waitFor(`return document.querySelector(".cal-more-list") !== null;`);
  assert.equal(
    await s.execute(
      `return document.querySelector("[aria-modal=true]") === null;`,
    ),
    true,
  );
  await s.execute(
    `document.querySelector(".cal-more-list .cal-entry").click();`,
  );
  await s.waitFor(
    `return document.querySelector(".event-detail h2")?.textContent === "婚礼 D";`,
  );
});

test("every attachment not added is named with its reason", async () => {
  const s = app.session;
  await openView(s, "档期管理", "schedule");
  await s.execute(
    `[...document.querySelectorAll(".upcoming-item")].find((e) => e.textContent.includes("婚礼 A")).click();`,
  );
  await s.waitFor(
    `return document.querySelector(".attachments-head") !== null;`,
  );
  // As the chooser hands them over: 22 files picked at once.
  await s.execute(
    `const picked = new DataTransfer();
     for (let i = 1; i <= 22; i++)
       picked.items.add(new File(["第 " + i + " 份"], "附件" + i + ".txt", { type: "text/plain" }));
     const input = document.querySelector("[data-testid=attachment-picker]");
     input.files = picked.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
  );
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent === arguments[0];`,
    {
      args: [
        "已添加 20 个附件；单档期附件最多 20 个，「附件21.txt」、「附件22.txt」未添加",
      ],
      timeoutMs: 20000,
    },
  );
});

test("under the lock the song menu's changing entries are disabled", async () => {
  const s = app.session;
  await openView(s, "音乐播放", "music");
  await s.execute(`document.activeElement?.blur();`);
  await press(s, ["l"], CONTROL);
  await s.waitFor(`return document.querySelector(".warn-banner") !== null;`);
  const disabled = await s.execute(
    `document.querySelector("[data-view=music] [data-drag-id]").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 400, clientY: 300 }));
     return [...document.querySelectorAll(".ctx-menu [role=menuitem]")].filter((b) => b.disabled).map((b) => b.textContent);`,
  );
  assert.deepEqual(disabled, ["重命名", "还原重命名", "删除"]);
  await press(s, ["l"], CONTROL);
  await s.waitFor(`return document.querySelector(".warn-banner") === null;`);
});

test("an AI refusal is explained in the conversation, and a reply goes in at the caret, undoably", async () => {
  const s = app.session;
  const chat = await startFakeChat({ reply: REPLY });
  try {
    await openView(s, "台词管理", "scripts");
    await clickButton(s, "新建");
    await s.waitFor(
      `const card = [...document.querySelectorAll(".scripts-card")].find((c) => c.textContent.includes("新建台词"));
       if (card) card.click();
       return document.querySelector('textarea[aria-label="正文"]') !== null;`,
    );
    await keys(s, 'textarea[aria-label="正文"]', OWN_TEXT);
    await clickButton(s, "AI 写台词");
    await s.waitFor(`return document.querySelector(".ai-input") !== null;`);
    await keys(s, ".ai-input", "写一段开场白" + ENTER);
    await s.waitFor(
      `return document.querySelector(".ai-asked [role=alert]")?.textContent === "平台 AI 暂未开通，请在「API 配置」中填写自己的 API";`,
      { timeoutMs: 20000 },
    );

    await clickButton(s, "API 配置");
    await s.execute(
      `const select = document.querySelector(".ai-panel select");
       select.value = "self";
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    await keys(
      s,
      '.ai-panel input[placeholder="https://api.example.com/v1"]',
      chat.baseUrl,
    );
    await keys(s, '.ai-panel input[type="password"]', "sk-desktop-4711");
    await keys(
      s,
      '.ai-panel input[placeholder="deepseek-chat / gpt-4o-mini"]',
      "fake-model",
    );
    await clickButton(s, "保存配置");
    await s.waitFor(
      `return document.querySelector(".toast")?.textContent === "AI 配置已保存";`,
    );
    await keys(s, ".ai-input", "再写一段" + ENTER);
    await s.waitFor(
      `return document.querySelector(".ai-assistant")?.textContent === arguments[0];`,
      {
        args: [REPLY],
        timeoutMs: 20000,
      },
    );
    await clickButton(s, "填入台词框");
    await s.execute(
      `document.querySelector(".dlg-backdrop").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));`,
    );
    await s.waitFor(`return document.querySelector(".ai-panel") === null;`);
    const body = `return document.querySelector('textarea[aria-label="正文"]').value;`;
    assert.equal(await s.execute(body), OWN_TEXT + REPLY);
    await s.execute(
      `document.querySelector('textarea[aria-label="正文"]').focus();`,
    );
    // Ctrl+Z is the web view's editing command "undo"; under Xvfb its key binding does not fire,
    // so the command itself shows the inserted reply sits on the undo stack.
    assert.equal(await s.execute(`return document.execCommand("undo");`), true);
    await s.waitFor(`${body.slice(0, -1)} === arguments[0];`, {
      args: [OWN_TEXT],
    });
  } finally {
    await chat.close();
  }
});
