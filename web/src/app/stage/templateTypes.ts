// A run-down template and its items, as the picker, the text form and the store use them.
export interface TemplateItem {
  title: string;
  duration_min?: number;
  owner?: string;
  notes?: string;
}

export interface RundownTemplate {
  name: string;
  desc: string;
  items: TemplateItem[];
  /** Custom templates only: "ct" and the creation time in milliseconds. */
  id?: string;
  custom?: boolean;
}
