// Checks the reminders while signed in: at once, every 30 minutes, and again whenever another
// device's records reach the lists (a first sign-in's snapshot lands after the first check).
// The host's own edits bring no check: a booking is not announced the moment it is made.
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
  const remoteArrivedAt = useAppStore((s) => s.remoteArrivedAt);
  useEffect(() => {
    if (!logged) return;
    check();
    const timer = setInterval(check, CHECK_EVERY_MS);
    return () => clearInterval(timer);
  }, [logged, remoteArrivedAt]);
}
