// The script library against a real lumaro-cloud and a fake chat-completions endpoint: the host
// configures their own endpoint, tests it, asks for a script, puts the reply into a script, and
// finds that script on a second device. The key stays out of the page's storage.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { routeToCloud } from "./support/cloud.mjs";
import { startFakeChat } from "./support/fakeChat.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";

const PHONE = "13800003333";
const KEY = "sk-e2e-secret-4711";
const OWN_TEXT = "我自己写的开场：";
const REPLY =
  "各位来宾，欢迎来到张伟与李娜的婚礼现场！\n让我们用掌声欢迎新人。";

let bench, chat;

before(async () => {
  bench = await startBench();
  chat = await startFakeChat({ reply: REPLY });
});

after(async () => {
  await bench?.close();
  await chat?.close();
});

async function openDevice() {
  const context = await bench.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const console = [];
  page.on("console", (m) => console.push(m.text()));
  await signInThroughPage(page, bench.pages.url, bench.cloud, PHONE);
  await page.locator("#workbench").waitFor();
  await page.locator(".fn-card", { hasText: "台词管理" }).click();
  await page.locator(".scripts-view").waitFor();
  return { page, console };
}

/** Every value the page keeps: local and session storage and every IndexedDB table. */
function storedEverything(page) {
  return page.evaluate(async () => {
    const out = [
      JSON.stringify({ ...localStorage }),
      JSON.stringify({ ...sessionStorage }),
    ];
    for (const info of await indexedDB.databases()) {
      const db = await new Promise((ok, fail) => {
        const open = indexedDB.open(info.name);
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      for (const name of db.objectStoreNames) {
        const rows = await new Promise((ok, fail) => {
          const get = db.transaction(name).objectStore(name).getAll();
          get.onsuccess = () => ok(get.result);
          get.onerror = () => fail(get.error);
        });
        out.push(name + JSON.stringify(rows));
      }
      db.close();
    }
    return out.join("\n");
  });
}

test("AI writing with the user's own endpoint, inserted into a script and synchronised", async () => {
  const first = await openDevice();
  const page = first.page;
  const toast = (text) => page.locator(".toast", { hasText: text }).waitFor();

  const view = page.locator(".scripts-view");
  await view.getByRole("button", { name: "新建", exact: true }).click();
  await view.locator(".scripts-card", { hasText: "新建台词" }).click();
  const body = page.getByLabel("正文");
  await body.fill(OWN_TEXT);
  await view.getByRole("button", { name: "AI 写台词" }).click();
  const panel = page.locator(".ai-panel");
  const input = panel.getByPlaceholder(
    "描述你的需求，Enter 发送，Shift+Enter 换行…",
  );

  // Without an endpoint of the host's own the service refuses, and says why in the conversation.
  await input.fill("先试一句");
  await input.press("Enter");
  await panel
    .locator(".ai-asked", { hasText: "先试一句" })
    .getByRole("alert")
    .getByText("平台 AI 暂未开通，请在「API 配置」中填写自己的 API")
    .waitFor();

  await panel.getByRole("button", { name: "API 配置" }).click();
  await panel.locator("select").selectOption("self");
  await panel.getByPlaceholder("https://api.example.com/v1").fill(chat.baseUrl);
  await panel.locator('input[type="password"]').fill(KEY);
  await panel
    .getByPlaceholder("deepseek-chat / gpt-4o-mini")
    .fill("fake-model");

  await panel.getByRole("button", { name: "测试连接" }).click();
  await toast(/^连接成功：fake-model · \d+ms$/);
  await panel.getByRole("button", { name: "保存配置" }).click();
  await toast("AI 配置已保存");
  assert.equal(await panel.locator(".ai-head .chip").textContent(), "我的API");
  await panel.getByRole("button", { name: "API 配置" }).click();
  assert.equal(await panel.locator('input[type="password"]').inputValue(), "");
  assert.match(await panel.textContent(), /（已保存，留空则不修改）/);
  await panel.getByRole("button", { name: "收起配置" }).click();

  await input.fill("帮我写开场白");
  await input.press("Enter");
  await panel.locator(".ai-assistant").waitFor();
  assert.equal(await panel.locator(".ai-assistant").textContent(), REPLY);
  const generate = chat.requests.at(-1).body;
  assert.equal(generate.model, "fake-model");
  assert.deepEqual(generate.messages.at(-1), {
    role: "user",
    content: "帮我写开场白",
  });
  assert.ok(chat.requests.every((r) => r.authorization === "Bearer " + KEY));

  // The reply goes in at the caret, after what the host wrote, and Ctrl+Z takes it out again.
  await panel.getByRole("button", { name: "填入台词框" }).click();
  await toast("已填入当前台词正文（自动保存）");
  await page.locator(".dlg-backdrop").click({ position: { x: 5, y: 5 } });
  await panel.waitFor({ state: "detached" });
  const written = OWN_TEXT + REPLY;
  assert.equal(await body.inputValue(), written);
  await body.focus();
  await page.keyboard.press("Control+KeyZ");
  assert.equal(await body.inputValue(), OWN_TEXT);
  await page.keyboard.press("Control+Shift+KeyZ");
  assert.equal(await body.inputValue(), written);
  const count = written.replace(/\s/gu, "").length;
  await page
    .locator(".scripts-editor-foot", { hasText: `${count} 字` })
    .waitFor();

  const second = await openDevice();
  const card = second.page.locator(".scripts-card", { hasText: "新建台词" });
  await card.waitFor();
  assert.match(await card.textContent(), new RegExp(`${count} 字`));
  await card.click();
  assert.equal(await second.page.getByLabel("正文").inputValue(), written);

  for (const device of [first, second]) {
    assert.ok(
      !(await storedEverything(device.page)).includes(KEY),
      "key in page storage",
    );
    assert.ok(!device.console.join("\n").includes(KEY), "key in the console");
  }
  assert.ok(!bench.cloud.log().includes(KEY), "key in the service's log");
});
