// The dialog "从模板新增流程单": the host's own templates and the built-in ones, with the
// editor of the one-line-per-item text form.
import { useState } from "react";
import { openConfirm } from "../dialogs/dialogStore";
import { IconClipboard, IconPlus } from "../icons";
import { ModalCard } from "../dialogs/ModalCard";
import { useAppStore } from "../store/appStore";
import { BUILTIN_TEMPLATES } from "./builtinTemplates";
import { TemplateCard } from "./TemplateCard";
import {
  loadCustomTemplates,
  saveCustomTemplates,
  saveTemplateForm,
  templateItemsToText,
  type TemplateForm,
} from "./templates";
import type { RundownTemplate } from "./templateTypes";

const RAW_PLACEHOLDER = [
  "每行一个环节：环节名称｜时长(分钟,可省)｜负责人(可省)",
  "例如：",
  "新娘入场｜4｜司仪",
  "交换戒指｜4",
].join("\n");

export function TemplatePicker(props: {
  open: boolean;
  onClose(): void;
  onApply(template: RundownTemplate): void;
}) {
  const notify = useAppStore((s) => s.notify);
  const [custom, setCustom] = useState(() => loadCustomTemplates());
  const [form, setForm] = useState<TemplateForm | null>(null);
  if (!props.open) return null;

  function save() {
    if (!form) return;
    const result = saveTemplateForm(custom, form);
    if (!result.ok) {
      notify(result.warning, "warn");
      return;
    }
    setCustom(result.list);
    saveCustomTemplates(result.list);
    setForm(null);
    notify(result.notice, "ok");
  }

  async function remove(tpl: RundownTemplate) {
    const confirmed = await openConfirm({
      title: "删除模板",
      message: `删除自定义模板「${tpl.name}」？删除后将无法恢复。`,
      confirmText: "删除",
      danger: true,
    });
    if (!confirmed) return;
    const list = custom.filter((t) => t.id !== tpl.id);
    setCustom(list);
    saveCustomTemplates(list);
  }

  const copy = (tpl: RundownTemplate) =>
    setForm({ name: `${tpl.name}（副本）`, desc: tpl.desc, raw: templateItemsToText(tpl) });

  return (
    <ModalCard
      label="从模板新增流程单"
      className="stage-modal stage-tpl-picker"
      onClose={props.onClose}
    >
      <header className="stage-modal-head">
        <IconClipboard width={18} />
        <b className="stage-modal-title">从模板新增流程单</b>
        <span className="stage-muted">一键套用后可自由增删改环节</span>
        <span className="stage-gap" />
        <button
          type="button"
          className="btn"
          onClick={() => setForm({ name: "", desc: "", raw: "" })}
        >
          <IconPlus width={15} />
          新建模板
        </button>
        <button type="button" className="btn" onClick={props.onClose}>
          关闭
        </button>
      </header>
      {form ? (
        <div className="stage-tpl-editor">
          <div className="stage-tpl-editor-row">
            <input
              className="input"
              style={{ width: 220 }}
              value={form.name}
              placeholder="模板名称（如：教堂简约版）"
              onChange={(e) => setForm({ ...form, name: e.target.value })}
            />
            <input
              className="input"
              value={form.desc}
              placeholder="一句话描述（可省）"
              onChange={(e) => setForm({ ...form, desc: e.target.value })}
            />
          </div>
          <textarea
            className="input stage-tpl-raw"
            value={form.raw}
            placeholder={RAW_PLACEHOLDER}
            onChange={(e) => setForm({ ...form, raw: e.target.value })}
          />
          <div className="stage-tpl-editor-row">
            <span className="stage-gap" />
            <button type="button" className="btn" onClick={() => setForm(null)}>
              取消
            </button>
            <button type="button" className="btn primary" onClick={save}>
              保存模板
            </button>
          </div>
        </div>
      ) : (
        <div className="stage-tpl-grid">
          {custom.map((tpl) => (
            <TemplateCard
              key={tpl.id}
              tpl={tpl}
              custom
              onApply={() => props.onApply(tpl)}
              onCopy={() => copy(tpl)}
              onEdit={() =>
                setForm({
                  id: tpl.id,
                  name: tpl.name,
                  desc: tpl.desc,
                  raw: templateItemsToText(tpl),
                })
              }
              onDelete={() => void remove(tpl)}
            />
          ))}
          {BUILTIN_TEMPLATES.map((tpl) => (
            <TemplateCard
              key={tpl.name}
              tpl={tpl}
              custom={false}
              onApply={() => props.onApply(tpl)}
              onCopy={() => copy(tpl)}
            />
          ))}
        </div>
      )}
    </ModalCard>
  );
}
