// The player bar plays a song inside the real program: a song pushed by another device of the
// account is fetched from lumaro-cloud, decoded and played, and the bar follows it.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openPlaylist, signIn } from "./support/signIn.mjs";
import { startWithPushedPlaylist, toneSong } from "./support/pushedPlaylist.mjs";

const PHONE = "13800005555";

let cloud;
let app;
before(async () => {
  ({ cloud, app } = await startWithPushedPlaylist(PHONE, { id: "pl-desk", name: "桌面歌单" }, [
    toneSong("s-desk", "入场"),
  ]));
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
