// Which of the four screens the page shows; the first matching rule wins.
export type Screen = "loading" | "update" | "login" | "workbench";

export function chooseScreen(s: {
  booted: boolean;
  forceUpdate: unknown;
  logged: boolean;
}): Screen {
  if (!s.booted) return "loading";
  if (s.forceUpdate) return "update";
  return s.logged ? "workbench" : "login";
}
