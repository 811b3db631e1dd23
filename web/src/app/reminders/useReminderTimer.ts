// Checks the reminders while signed in: at once, whenever the bookings or the switch change
// (the first sign-in and a sync bring bookings in after the sign-in itself), and every
// 30 minutes. Each notice still shows at most once per date.
import { useEffect } from "react";
import { useAppStore } from "../store/appStore";
import { checkReminders } from "./reminders";

const CHECK_EVERY_MS = 30 * 60 * 1000;

function check(): void {
  const { events, setting } = useAppStore.getState();
  try {
    checkReminders(events, setting?.ui_state?.reminder_enabled !== false);
  } catch (error) {
    // A platform that refuses to show a notice must not stop the next check.
    console.warn("[reminders]", error);
  }
}

export function useReminderTimer(): void {
  const logged = useAppStore((s) => s.logged);
  const events = useAppStore((s) => s.events);
  const enabled = useAppStore((s) => s.setting?.ui_state?.reminder_enabled !== false);
  useEffect(() => {
    if (logged) check();
  }, [logged, events, enabled]);
  useEffect(() => {
    if (!logged) return;
    const timer = setInterval(check, CHECK_EVERY_MS);
    return () => clearInterval(timer);
  }, [logged]);
}
