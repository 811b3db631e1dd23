// The local attachments of one event: add, view and delete, at most 20 files of 50 MB each.
import { useCallback, useEffect, useRef, useState, type ChangeEvent } from "react";
import type { Attachment } from "../../data/records";
import { errorMessage } from "../../lib/errorMessage";
import { DialogStore } from "../dialogs/dialogStore";
import { IconFileText, IconImage, IconPaperclip } from "../icons";
import { addAttachment, deleteAttachment, listAttachments } from "../store/attachments";
import type { ToastKind } from "../store/appState";
import {
  addSummary,
  attachmentKind,
  MAX_ATTACHMENT_BYTES,
  MAX_ATTACHMENTS,
  sizeText,
  type AddOutcome,
} from "./attachmentRules";
import { openAttachment } from "./openAttachment";

const PICKER_TYPES = "image/*,application/pdf,.doc,.docx,.xls,.xlsx,.txt";

const KIND_ICONS = { image: IconImage, document: IconFileText, other: IconPaperclip };

export function EventAttachments(props: {
  eventId: string;
  notify: (text: string, kind?: ToastKind) => void;
}) {
  const { eventId, notify } = props;
  const [rows, setRows] = useState<Attachment[]>([]);
  const [busy, setBusy] = useState(false);
  const picker = useRef<HTMLInputElement>(null);

  const load = useCallback(async () => {
    try {
      setRows(await listAttachments(eventId));
    } catch (error) {
      notify(`附件读取失败：${errorMessage(error)}`, "err");
    }
  }, [eventId, notify]);

  useEffect(() => {
    void load();
  }, [load]);

  async function addFiles(files: File[]) {
    setBusy(true);
    const outcome: AddOutcome = { added: 0, overLimit: [], tooLarge: [], failed: [] };
    try {
      for (const [index, file] of files.entries()) {
        if (rows.length + outcome.added >= MAX_ATTACHMENTS) {
          outcome.overLimit = files.slice(index).map((f) => f.name);
          break;
        }
        if (file.size > MAX_ATTACHMENT_BYTES) {
          outcome.tooLarge.push(file.name);
          continue;
        }
        // One file the database refuses leaves the others of the pick to be tried.
        try {
          await addAttachment(eventId, file);
          outcome.added++;
        } catch (error) {
          outcome.failed.push({ name: file.name, reason: errorMessage(error) });
        }
      }
      const summary = addSummary(outcome);
      notify(summary.text, summary.kind);
    } finally {
      setBusy(false);
    }
    await load();
  }

  function onPicked(event: ChangeEvent<HTMLInputElement>) {
    const files = Array.from(event.target.files ?? []);
    event.target.value = "";
    if (files.length > 0) void addFiles(files);
  }

  async function remove(row: Attachment) {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "删除附件",
      message: `删除附件「${row.name}」？`,
      confirmText: "删除",
      danger: true,
    });
    if (!confirmed) return;
    try {
      await deleteAttachment(row.id);
      setRows((list) => list.filter((r) => r.id !== row.id));
      notify("附件已删除", "ok");
    } catch (error) {
      notify(`附件删除失败：${errorMessage(error)}`, "err");
      await load();
    }
  }

  return (
    <section className="card attachments">
      <div className="attachments-head">
        <b>附件（合同 / 需求表 / 现场照片）</b>
        <span className="attachments-count">
          {rows.length} / {MAX_ATTACHMENTS}
        </span>
        <span className="spacer" />
        <button
          type="button"
          className="btn"
          disabled={busy}
          onClick={() => picker.current?.click()}
        >
          ＋ 添加附件
        </button>
        <input
          ref={picker}
          type="file"
          multiple
          accept={PICKER_TYPES}
          hidden
          onChange={onPicked}
          data-testid="attachment-picker"
        />
      </div>
      {rows.length === 0 ? (
        <p className="attachments-empty">
          暂无附件。可存放合同照片、新人需求表、现场平面图等（单文件 ≤ 50MB）。
        </p>
      ) : (
        <ul className="attachments-list">
          {rows.map((row) => {
            const Icon = KIND_ICONS[attachmentKind(row.mime)];
            return (
              <li key={row.id} className="attachment-row">
                <Icon className="attachment-icon" width={18} height={18} />
                <div className="attachment-text">
                  <b>{row.name}</b>
                  <small>
                    {sizeText(row.size)} · {new Date(row.created_at).toLocaleDateString()}
                  </small>
                </div>
                <button type="button" className="btn" onClick={() => openAttachment(row)}>
                  查看
                </button>
                <button type="button" className="btn danger" onClick={() => void remove(row)}>
                  删除
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p className="attachments-foot">附件保存在本机（IndexedDB），暂不参与云端备份。</p>
    </section>
  );
}
