// What a host types into a time field, held until Enter or until the focus leaves the field:
// taking every keystroke would turn the first digit of "20" into a time and clamp the next.
import { useState, type KeyboardEvent } from "react";

export interface TypedDraft<T> {
  /** The typed value, or null while the field shows the stored one. */
  draft: T | null;
  /** Set when Enter found the draft unreadable: it stays to be mended. */
  invalid: boolean;
  edit(value: T): void;
  /** Enter takes the draft, Escape puts the stored value back. */
  onKeyDown(event: KeyboardEvent): void;
  /** Leaving the field takes a readable draft and drops an unreadable one. */
  leave(): void;
}

/** `take` applies a draft and tells whether it could be read. */
export function useTypedDraft<T>(take: (value: T) => boolean): TypedDraft<T> {
  const [draft, setDraft] = useState<T | null>(null);
  const [invalid, setInvalid] = useState(false);
  const forget = () => {
    setDraft(null);
    setInvalid(false);
  };
  const commit = (drop: boolean) => {
    if (draft === null) return;
    if (take(draft) || drop) forget();
    else setInvalid(true);
  };
  return {
    draft,
    invalid,
    edit(value) {
      setDraft(value);
      setInvalid(false);
    },
    onKeyDown(event) {
      if (event.key === "Enter") commit(false);
      else if (event.key === "Escape") forget();
    },
    leave: () => commit(true),
  };
}
