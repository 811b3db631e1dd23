// Which of the four screens the page shows; the first matching rule wins.
export type Screen = "loading" | "update" | "login" | "workbench";

export function chooseScreen(s: {
  booted: boolean;
  signInEarly: boolean;
  forceUpdate: unknown;
  logged: boolean;
}): Screen {
  // With nobody signed in the sign-in screen needs nothing the boot reads, so it shows at once.
  if (!s.booted && !s.signInEarly) return "loading";
  if (s.forceUpdate) return "update";
  return s.logged ? "workbench" : "login";
}
