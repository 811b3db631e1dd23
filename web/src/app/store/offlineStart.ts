// Opening the workbench on the local data when the cloud gives no answer at start-up: every list
// is on this device, and a host at a venue without network still needs them. Only a refused
// sign-in or another account goes to the sign-in view.
import { ApiError } from "../../api/errors";
import { KEY, readKey, removeKey, writeKey } from "../../api/storage";
import type { UserProfile } from "../../api/types";

/** The profile of the last account signed in on this device. */
export const LAST_PROFILE_KEY = "pl_last_profile";
/** How long the start waits for the profile before it opens the workbench offline. */
export const PROFILE_WAIT_MS = 8000;
/** How often an offline workbench asks whether the cloud answers again. */
export const CLOUD_RETRY_MS = 15000;

export class NoAnswer extends Error {}

/** The promise, or a `NoAnswer` rejection once `ms` have passed without it settling. */
export function answerWithin<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer = 0;
  const late = new Promise<never>((_, reject) => {
    timer = window.setTimeout(() => reject(new NoAnswer("no answer")), ms);
  });
  return Promise.race([promise, late]).finally(() => window.clearTimeout(timer));
}

/**
 * Whether a failed profile request failed for want of an answer: no network, a time-out or a
 * server error. A reply that refuses the sign-in (or anything else the cloud says) is an answer.
 */
export function unanswered(error: unknown): boolean {
  if (error instanceof ApiError) return error.status >= 500;
  return true;
}

export function rememberProfile(profile: UserProfile): void {
  writeKey(LAST_PROFILE_KEY, JSON.stringify(profile));
}

export function forgetProfile(): void {
  removeKey(LAST_PROFILE_KEY);
}

/** The remembered profile when it is that of the account last signed in, else null. */
export function lastProfile(): UserProfile | null {
  try {
    const profile = JSON.parse(readKey(LAST_PROFILE_KEY) ?? "null") as UserProfile | null;
    if (!profile || typeof profile !== "object") return null;
    return String(profile.user_id) === readKey(KEY.lastUid) ? profile : null;
  } catch {
    return null;
  }
}

/**
 * Calls `attempt` every retry interval and whenever the machine says it is online again,
 * until it resolves true; the returned function stops it sooner.
 */
export function retryUntilAnswered(attempt: () => Promise<boolean>): () => void {
  let stopped = false;
  let running = false;
  const tryNow = () => {
    if (stopped || running) return;
    running = true;
    attempt()
      .then(
        (done) => done && stop(),
        () => undefined,
      )
      .finally(() => (running = false));
  };
  const timer = window.setInterval(tryNow, CLOUD_RETRY_MS);
  window.addEventListener("online", tryNow);
  const stop = () => {
    stopped = true;
    window.clearInterval(timer);
    window.removeEventListener("online", tryNow);
  };
  return stop;
}
