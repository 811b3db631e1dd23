// Shows the first pending dialog request (confirmation, then prompt, then form) as a modal card.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { DialogStore, type FieldsOptions, type FieldValues } from "./dialogStore";
import { closeOnBackdropPress } from "./backdropPress";

const PROMPT_FOCUS_DELAY_MS = 30;

function Frame(props: { title: string; onCancel: () => void; children: ReactNode }) {
  return (
    <div className="dlg-backdrop" {...closeOnBackdropPress(props.onCancel)}>
      <div className="dlg-card" role="dialog" aria-modal="true" aria-label={props.title}>
        <h3 className="dlg-title">{props.title}</h3>
        {props.children}
      </div>
    </div>
  );
}

function initialValues(options: FieldsOptions): FieldValues {
  return Object.fromEntries(options.fields.map((field) => [field.key, field.initial ?? ""]));
}

export function DialogHost() {
  const confirmDlg = DialogStore((s) => s.confirmDlg);
  const promptDlg = DialogStore((s) => s.promptDlg);
  const fieldsDlg = DialogStore((s) => s.fieldsDlg);
  const closeConfirm = DialogStore((s) => s.closeConfirm);
  const closePrompt = DialogStore((s) => s.closePrompt);
  const closeFields = DialogStore((s) => s.closeFields);

  const promptInput = useRef<HTMLInputElement>(null);
  const [values, setValues] = useState<FieldValues>({});
  const [valuesFor, setValuesFor] = useState<FieldsOptions | null>(null);

  // A new form request starts from its fields' initial texts.
  if (fieldsDlg !== valuesFor) {
    setValuesFor(fieldsDlg);
    setValues(fieldsDlg ? initialValues(fieldsDlg) : {});
  }

  const promptShown = !confirmDlg && promptDlg !== null;
  useEffect(() => {
    if (!promptShown) return;
    const timer = setTimeout(() => {
      promptInput.current?.focus();
      promptInput.current?.select();
    }, PROMPT_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [promptShown, promptDlg]);

  if (confirmDlg) {
    return (
      <Frame title={confirmDlg.title} onCancel={() => closeConfirm(false)}>
        <p className="dlg-message">{confirmDlg.message}</p>
        <div className="dlg-actions">
          <button type="button" className="btn" onClick={() => closeConfirm(false)}>
            {confirmDlg.cancelText || "取消"}
          </button>
          <button
            type="button"
            className={confirmDlg.danger ? "btn danger" : "btn primary"}
            autoFocus
            onClick={() => closeConfirm(true)}
          >
            {confirmDlg.confirmText || "确定"}
          </button>
        </div>
      </Frame>
    );
  }

  if (promptDlg) {
    const answer = () => closePrompt(promptInput.current?.value ?? "");
    const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === "Enter") {
        event.preventDefault();
        answer();
      } else if (event.key === "Escape") {
        event.preventDefault();
        closePrompt(null);
      }
    };
    return (
      <Frame title={promptDlg.title} onCancel={() => closePrompt(null)}>
        {promptDlg.label && <div className="dlg-label">{promptDlg.label}</div>}
        <input
          ref={promptInput}
          className="input dlg-input"
          defaultValue={promptDlg.initial ?? ""}
          placeholder={promptDlg.placeholder ?? ""}
          onKeyDown={onKeyDown}
        />
        <div className="dlg-actions">
          <button type="button" className="btn" onClick={() => closePrompt(null)}>
            取消
          </button>
          <button type="button" className="btn primary" onClick={answer}>
            确定
          </button>
        </div>
      </Frame>
    );
  }

  if (fieldsDlg) {
    const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === "Enter") {
        if (event.nativeEvent.isComposing) return;
        event.preventDefault();
        closeFields(values);
      } else if (event.key === "Escape") {
        event.preventDefault();
        closeFields(null);
      }
    };
    return (
      <Frame title={fieldsDlg.title} onCancel={() => closeFields(null)}>
        {fieldsDlg.fields.map((field, index) => (
          <label key={field.key} className="dlg-field">
            <span className="dlg-label">{field.label}</span>
            <input
              className="input dlg-input"
              type={field.type === "number" ? "number" : "text"}
              value={values[field.key] ?? ""}
              placeholder={field.placeholder ?? ""}
              autoFocus={index === 0}
              onChange={(event) => setValues({ ...values, [field.key]: event.target.value })}
              onKeyDown={onKeyDown}
            />
          </label>
        ))}
        <div className="dlg-actions dlg-actions-form">
          <button type="button" className="btn" onClick={() => closeFields(null)}>
            取消
          </button>
          <button type="button" className="btn primary" onClick={() => closeFields(values)}>
            确定
          </button>
        </div>
      </Frame>
    );
  }

  return null;
}
