// A reply put into the open script as typing would put it: at the caret, over a selection,
// and on the field's own undo stack, so Ctrl+Z takes it back out.

const setFieldValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;

export function insertAtCaret(field: HTMLTextAreaElement, text: string): void {
  field.focus();
  // The editing command is what the undo stack records; where it is missing, the text still
  // lands at the caret and the field reports it as typed.
  if (typeof document.execCommand === "function" && document.execCommand("insertText", false, text))
    return;
  const { selectionStart: from, selectionEnd: to, value } = field;
  setFieldValue.call(field, value.slice(0, from) + text + value.slice(to));
  field.setSelectionRange(from + text.length, from + text.length);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}
