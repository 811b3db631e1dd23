import { engineErrorText } from "../../lib/engineErrorText";

/** The host's sentence for a failure, or `fallback` when it has no message or only the engine's. */
export function errorText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message ? engineErrorText(error, fallback) : fallback;
}
