// Page actions inside the real program: typing, clicking a button by its text, signing in.

export async function type(s, css, text) {
  const element = await s.findElement(css);
  await s.cmd("POST", `/element/${element}/value`, { text });
}

/** Clicks the first enabled button whose text is `label`, once there is one. */
export async function clickButton(s, label) {
  await s.waitFor(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent === arguments[0] && !e.disabled);
     if (b) b.click();
     return Boolean(b);`,
    { args: [label] },
  );
}

/** The text of the first element matching `css`, once it is not empty. */
export const text = (s, css) =>
  s.waitFor(`return document.querySelector(arguments[0])?.textContent || "";`, {
    args: [css],
  });

/** Signs `phone` in through the sign-in view and waits for the workbench. */
export async function signIn(s, cloud, phone) {
  await s.waitFor(
    `return document.querySelector('input[placeholder="11 位手机号"]') !== null;`,
  );
  await type(s, 'input[placeholder="11 位手机号"]', phone);
  await s.click(await s.findElement('input[type="checkbox"]'));
  await clickButton(s, "获取验证码");
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent?.startsWith("验证码发送成功");`,
  );
  await type(
    s,
    'input[placeholder="6 位验证码"]',
    await cloud.signInCode(phone),
  );
  await clickButton(s, "登录");
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
}

/** Clicks the sidebar row of the playlist named `name`, once it is listed. */
export async function openPlaylist(s, name, timeoutMs = 15000) {
  await s.waitFor(
    `const row = [...document.querySelectorAll(".side-playlists .side-item")].find((e) => e.textContent.includes(arguments[0]));
     if (row) row.click();
     return Boolean(row);`,
    { args: [name], timeoutMs },
  );
}

/** Clicks the function card whose text holds `label` until the view `view` shows. */
export async function openView(s, label, view) {
  await s.waitFor(
    `const card = [...document.querySelectorAll(".fn-card")].find((e) => e.textContent.includes(arguments[0]));
     if (card) card.click();
     return document.querySelector(arguments[1]) !== null;`,
    { args: [label, `[data-view=${view}]`] },
  );
}
