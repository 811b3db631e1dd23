// Pending dialog requests, one slot per kind. Views await the promise of `openConfirm`,
// `openPrompt` or `openFields`; the dialog host settles it from the user's choice.
import { create } from "zustand";

export interface ConfirmOptions {
  title: string;
  message: string;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
}

export interface PromptOptions {
  title: string;
  label?: string;
  initial?: string;
  placeholder?: string;
}

export interface FormField {
  key: string;
  label: string;
  type?: "number";
  initial?: string;
  placeholder?: string;
}

export interface FieldsOptions {
  title: string;
  fields: FormField[];
}

export type FieldValues = Record<string, string>;

type Pending<O, A> = O & { resolve: (answer: A) => void };

export interface DialogState {
  confirmDlg: Pending<ConfirmOptions, boolean> | null;
  promptDlg: Pending<PromptOptions, string | null> | null;
  fieldsDlg: Pending<FieldsOptions, FieldValues | null> | null;
  openConfirm: (options: ConfirmOptions) => Promise<boolean>;
  openPrompt: (options: PromptOptions) => Promise<string | null>;
  openFields: (options: FieldsOptions) => Promise<FieldValues | null>;
  closeConfirm: (value: boolean) => void;
  closePrompt: (value: string | null) => void;
  closeFields: (value: FieldValues | null) => void;
  clear: () => void;
}

export const DialogStore = create<DialogState>()((set, get) => ({
  confirmDlg: null,
  promptDlg: null,
  fieldsDlg: null,

  // A newer request of a kind takes the slot; the one it replaces is answered as cancelled.
  openConfirm: (options) =>
    new Promise<boolean>((resolve) => {
      const replaced = get().confirmDlg;
      set({ confirmDlg: { ...options, resolve } });
      replaced?.resolve(false);
    }),
  openPrompt: (options) =>
    new Promise<string | null>((resolve) => {
      const replaced = get().promptDlg;
      set({ promptDlg: { ...options, resolve } });
      replaced?.resolve(null);
    }),
  openFields: (options) =>
    new Promise<FieldValues | null>((resolve) => {
      const replaced = get().fieldsDlg;
      set({ fieldsDlg: { ...options, resolve } });
      replaced?.resolve(null);
    }),

  closeConfirm: (value) => {
    const shown = get().confirmDlg;
    if (!shown) return;
    set({ confirmDlg: null });
    shown.resolve(value);
  },
  closePrompt: (value) => {
    const shown = get().promptDlg;
    if (!shown) return;
    set({ promptDlg: null });
    shown.resolve(value);
  },
  closeFields: (value) => {
    const shown = get().fieldsDlg;
    if (!shown) return;
    set({ fieldsDlg: null });
    shown.resolve(value);
  },

  clear: () => {
    const { confirmDlg, promptDlg, fieldsDlg } = get();
    set({ confirmDlg: null, promptDlg: null, fieldsDlg: null });
    confirmDlg?.resolve(false);
    promptDlg?.resolve(null);
    fieldsDlg?.resolve(null);
  },
}));

export const openConfirm = (options: ConfirmOptions) => DialogStore.getState().openConfirm(options);
export const openPrompt = (options: PromptOptions) => DialogStore.getState().openPrompt(options);
export const openFields = (options: FieldsOptions) => DialogStore.getState().openFields(options);
