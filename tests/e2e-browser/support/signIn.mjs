// Signs a phone number in through the page's sign-in view with the code from the service's outbox.
// `path` names the page when it is not the app's own.
export async function signInThroughPage(
  page,
  siteUrl,
  cloud,
  phone,
  path = "/",
) {
  await page.goto(siteUrl + path);
  await page.getByPlaceholder("11 位手机号").fill(phone);
  await page.getByLabel("我已阅读并同意《用户注册协议》与《隐私政策》").check();
  await page.getByRole("button", { name: "获取验证码" }).click();
  await page.locator(".toast", { hasText: "验证码发送成功" }).waitFor();
  await page.getByPlaceholder("6 位验证码").fill(await cloud.signInCode(phone));
  await page.getByRole("button", { name: "登录" }).click();
}
