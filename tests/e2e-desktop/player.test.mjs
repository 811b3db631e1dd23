// The player bar plays a song inside the real program: a song pushed by another device of the
// account is fetched from lumaro-cloud, decoded and played, and the bar follows it.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { signInOtherDevice } from "../e2e-browser/support/otherDevice.mjs";
import { monoWav16 } from "../e2e-browser/support/wav.mjs";
import { startCloud } from "./support/cloud.mjs";
import { openPlaylist, signIn } from "./support/signIn.mjs";
import { launch } from "./support/webdriver.mjs";

const PHONE = "13800005555";
const RATE = 8000;

let cloud;
let app;
before(async () => {
  cloud = await startCloud();
  const other = await signInOtherDevice(cloud, PHONE);
  await other.createPlaylist({ id: "pl-desk", name: "桌面歌单" }, [
    {
      id: "s-desk",
      title: "入场",
      artist: "乐队",
      duration_ms: 8000,
      wav: monoWav16(RATE, RATE * 8, (i) =>
        Math.round(9000 * Math.sin((2 * Math.PI * 440 * i) / RATE)),
      ),
    },
  ]);
  app = await launch();
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("the player bar plays a song in the program", async () => {
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "桌面歌单");
  await s.click(await s.findElement(".player-bar .pb-play"));
  await s.waitFor(
    `return document.querySelector(".pb-play")?.getAttribute("aria-pressed") === "true";`,
    { timeoutMs: 20000 },
  );
  assert.equal(
    await s.execute(`return document.querySelector(".pb-title").textContent;`),
    "入场",
  );
  assert.equal(
    await s.execute(`return document.querySelector(".pb-sub").textContent;`),
    "乐队",
  );
  // The clock passes two seconds and the thumb follows, within the song.
  await s.waitFor(
    `return document.querySelector(".pb-time").textContent >= "00:02";`,
    {
      timeoutMs: 10000,
    },
  );
  const thumb = await s.execute(
    `return parseFloat(document.querySelector(".pb-thumb").style.left);`,
  );
  assert.ok(thumb > 20 && thumb < 100, `the thumb stands at ${thumb} %`);

  await s.click(await s.findElement(".player-bar .pb-play"));
  await s.waitFor(
    `return document.querySelector(".pb-play")?.getAttribute("aria-pressed") === "false";`,
  );
  const paused = await s.execute(
    `return document.querySelector(".pb-time").textContent;`,
  );
  await new Promise((ok) => setTimeout(ok, 1200));
  assert.equal(
    await s.execute(`return document.querySelector(".pb-time").textContent;`),
    paused,
  );
  await s.screenshot("desktop-player-bar");
});
