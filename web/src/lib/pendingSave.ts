// One delayed write per editor: the latest typed value waits until typing pauses, and carries the
// id it was typed for, so a flush after switching records still writes to the right one.
import { useEffect, useRef, useState } from "react";

export const AUTOSAVE_MS = 600;

export interface Pending<T> {
  id: string;
  value: T;
}

export class PendingSave<T> {
  private pending: Pending<T> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly write: (id: string, value: T) => void,
    private readonly onChange: (pending: boolean) => void = () => {},
    private readonly delayMs = AUTOSAVE_MS,
  ) {}

  get current(): Pending<T> | null {
    return this.pending;
  }

  /** Replaces what waits and restarts the delay. */
  schedule(id: string, value: T): void {
    this.stopTimer();
    this.pending = { id, value };
    this.timer = setTimeout(() => this.flush(), this.delayMs);
    this.onChange(true);
  }

  /** Writes what waits, at once. */
  flush(): void {
    const pending = this.pending;
    this.drop();
    if (pending) this.write(pending.id, pending.value);
  }

  /** Forgets what waits without writing it. */
  cancel(): void {
    this.drop();
  }

  private drop(): void {
    this.stopTimer();
    const had = this.pending !== null;
    this.pending = null;
    if (had) this.onChange(false);
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/**
 * A PendingSave owned by a component: `saving` tells whether a write waits, and whatever waits
 * is written when the component unmounts. `write` may change between renders.
 */
export function usePendingSave<T>(write: (id: string, value: T) => void) {
  const writeRef = useRef(write);
  writeRef.current = write;
  const [saving, setSaving] = useState(false);
  const [saver] = useState(
    () => new PendingSave<T>((id, value) => writeRef.current(id, value), setSaving),
  );
  useEffect(() => () => saver.flush(), [saver]);
  return { saver, saving };
}
