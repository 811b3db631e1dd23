// The running order on site: run-down tabs, the ordered items with done marks and progress,
// the current item with its song and memo, and the linked script as a prompter.
import { useMemo, useRef, useState } from "react";
import { api } from "../../api/api";
import type { RundownItem, Song } from "../../data/records";
import { openConfirm, openFields } from "../dialogs/dialogStore";
import { IconPlus } from "../icons";
import { DragReorder } from "../music/DragReorder";
import { AiChatPanel } from "../scripts/AiChatPanel";
import { useAiConversation } from "../scripts/useAiConversation";
import { useAppStore } from "../store/appStore";
import { CurrentItemPane } from "./CurrentItemPane";
import { SCRIPT_FONT, useFontSize } from "./fontSizes";
import { ItemList, type ItemPatch, type RowActions } from "./ItemList";
import { renameRundown, reorderRundownItems } from "./rundownWrites";
import { saveFailureReason } from "../store/saveFailures";
import { ScriptPrompter } from "./ScriptPrompter";
import { StageBar } from "./StageBar";
import { itemsOf, newestRundown, offeredRundowns, progressOf } from "./stageRules";
import { TemplatePicker } from "./TemplatePicker";
import type { RundownTemplate } from "./templateTypes";
import { useMemoDraft, useScriptDraft } from "./usePaneDrafts";
import "./stage.css";

export function StageView() {
  const store = useAppStore;
  const rundowns = store((s) => s.rundowns);
  const rundownItems = store((s) => s.rundownItems);
  const songs = store((s) => s.songs);
  const scripts = store((s) => s.scripts);
  const notify = store((s) => s.notify);
  const actions = store.getState();

  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [currentItemId, setCurrentItemId] = useState<string | null>(null);
  const [done, setDone] = useState<ReadonlySet<string>>(() => new Set());
  const [editMode, setEditMode] = useState(false);
  const [editName, setEditName] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);

  const offered = useMemo(() => offeredRundowns(rundowns), [rundowns]);
  // A run-down that synchronisation removed is no selection; the first offered one takes over.
  const selected = offered.find((r) => r.id === selectedId) ?? offered[0] ?? null;
  const selectedKey = selected?.id ?? null;
  const [shownRundown, setShownRundown] = useState(selectedKey);
  if (shownRundown !== selectedKey) {
    setShownRundown(selectedKey);
    setCurrentItemId(null);
    setDone(new Set());
  }

  const items = useMemo(() => itemsOf(rundownItems, selectedKey), [rundownItems, selectedKey]);
  const liveSongs = useMemo(() => {
    const byId = new Map<string, Song>();
    for (const s of songs) if (!s.deleted_at) byId.set(s.id, s);
    return byId;
  }, [songs]);
  const position = items.findIndex((i) => i.id === currentItemId);
  const current = position >= 0 ? items[position] : null;
  const next = position >= 0 ? (items[position + 1] ?? null) : null;
  const progress = progressOf(items, done);
  const songOf = (item: RundownItem) =>
    (item.linked_song_id && liveSongs.get(item.linked_song_id)) || null;
  const linkedScript =
    (current?.linked_script_id &&
      scripts.find((s) => s.id === current.linked_script_id && !s.deleted_at)) ||
    null;

  const memo = useMemoDraft(current?.id ?? null);
  const scriptDraft = useScriptDraft(current?.id ?? null, linkedScript, editMode);
  const [scriptFont, stepScriptFont] = useFontSize(SCRIPT_FONT);
  const chat = useAiConversation();
  const drag = DragReorder({
    onDrop: (dragId, overId) =>
      void reorderRundownItems(items, dragId, overId, actions.reload).catch(async (error) =>
        notify(`流程项的新顺序未能保存：${await saveFailureReason(error)}`, "err"),
      ),
    disabled: () => !editMode,
  });

  function selectItem(item: RundownItem) {
    setCurrentItemId(item.id);
    const song = songOf(item);
    if (song && song.id !== store.getState().currentSongId) void actions.playSong(song);
  }

  function toggleDone(id: string) {
    setDone((prev) => {
      const nextSet = new Set(prev);
      if (!nextSet.delete(id)) nextSet.add(id);
      return nextSet;
    });
  }

  function startEdit() {
    if (!selected) return;
    setEditName(selected.name);
    setEditMode(true);
    if (items.length > 0) setCurrentItemId(items[0].id);
  }

  async function saveEdit() {
    const name = editName.trim();
    if (selected && name && name !== selected.name) {
      try {
        await renameRundown(selected.id, name, actions.reload);
      } catch (error) {
        // The typed name stays in the field to be saved again.
        notify(`流程单改名为「${name}」未能保存：${await saveFailureReason(error)}`, "err");
        return;
      }
    }
    setEditMode(false);
    notify("已保存", "ok");
  }

  async function deleteSelected() {
    if (!selected) return;
    const count = items.length;
    const confirmed = await openConfirm({
      title: "删除流程单",
      message: `删除流程单「${selected.name}」及其全部 ${count} 个环节？删除后将无法恢复。`,
      confirmText: "删除",
      danger: true,
    });
    if (!confirmed) return;
    await actions.deleteRundown(selected.id);
    setEditMode(false);
    setSelectedId(null);
  }

  async function addItem() {
    if (!selected) return;
    const values = await openFields({
      title: "新增环节",
      fields: [
        { key: "title", label: "环节名称", initial: "新环节" },
        { key: "duration", label: "时长（分钟，可留空）", type: "number", placeholder: "如 5" },
        { key: "owner", label: "负责人（可留空）", placeholder: "如 司仪" },
      ],
    });
    const title = values?.title?.trim();
    if (!values || !title) return;
    const duration = (values.duration ?? "").trim();
    const owner = (values.owner ?? "").trim();
    const extra: Partial<RundownItem> = {};
    if (duration) extra.duration_min = Number(duration);
    if (owner) extra.owner = owner;
    await actions.addRundownItem(selected.id, title, extra);
  }

  async function deleteItem(item: RundownItem) {
    const confirmed = await openConfirm({
      title: "删除环节",
      message: `删除环节「${item.title}」？`,
      confirmText: "删除",
      danger: true,
    });
    if (confirmed) await actions.deleteRundownItem(item.id);
  }

  async function applyTemplate(template: RundownTemplate) {
    await actions.applyRundownTemplate(template.name, template.items);
    setPickerOpen(false);
    const newest = newestRundown(offeredRundowns(store.getState().rundowns));
    setSelectedId(newest?.id ?? null);
  }

  async function writeByHand() {
    if (!current) return;
    const id = await actions.createScript({
      title: `${current.title} 台词`,
      content: "",
      category_id: null,
    });
    await actions.updateRundownItem(current.id, { linked_script_id: id });
  }

  async function openAi() {
    try {
      chat.setConfig(await api.aiConfigGet());
    } catch {
      // The panel opens with the configuration of an earlier load, or none.
    }
    chat.setOpen(true);
  }

  async function insertReply(text: string) {
    if (!current) {
      notify("请先在左侧选中一个环节", "warn");
      return;
    }
    if (linkedScript) {
      await scriptDraft.replace(text);
      notify("已填入台词正文（自动保存）", "ok");
      return;
    }
    const title = `${current.title} 台词`;
    const id = await actions.createScript({ title, content: text, category_id: null });
    await actions.updateRundownItem(current.id, { linked_script_id: id });
    notify(`已创建台词「${title}」并关联到当前环节`, "ok");
  }

  // Rows get callbacks that never change identity and always call this render's functions.
  const latest = useRef({ selectItem, toggleDone, deleteItem, gripDown: drag.handlePointerDown });
  latest.current = { selectItem, toggleDone, deleteItem, gripDown: drag.handlePointerDown };
  const rowActions = useMemo<RowActions>(
    () => ({
      gripDown: (e) => latest.current.gripDown(e),
      select: (item) => latest.current.selectItem(item),
      toggleDone: (id) => latest.current.toggleDone(id),
      // Cleared fields travel as null: an absent field would not reach the other devices.
      write: (id, patch: ItemPatch) =>
        void store.getState().updateRundownItem(id, patch as Partial<RundownItem>),
      remove: (item) => void latest.current.deleteItem(item),
    }),
    [store],
  );

  const picker = pickerOpen && (
    <TemplatePicker
      open
      onClose={() => setPickerOpen(false)}
      onApply={(t) => void applyTemplate(t)}
    />
  );

  if (offered.length === 0) {
    return (
      <section className="stage-view" data-view="stage">
        {picker || (
          <div className="card stage-empty-card">
            <b>还没有流程单</b>
            <button type="button" className="btn primary" onClick={() => setPickerOpen(true)}>
              <IconPlus width={15} />
              从模板新增
            </button>
          </div>
        )}
      </section>
    );
  }

  return (
    <section className="stage-view" data-view="stage">
      <StageBar
        offered={offered}
        selectedId={selectedKey}
        editMode={editMode}
        editName={editName}
        progress={progress}
        onSelect={setSelectedId}
        onEditName={setEditName}
        onAdd={() => setPickerOpen(true)}
        onEdit={startEdit}
        onSave={() => void saveEdit()}
        onCancel={() => setEditMode(false)}
        onDelete={() => void deleteSelected()}
      />
      <div className="stage-grid">
        <ItemList
          items={items}
          currentId={current?.id ?? null}
          done={done}
          editMode={editMode}
          currentMemo={memo.memo}
          hasSong={(item) => songOf(item) !== null}
          draggingId={drag.draggingId}
          overId={drag.overId}
          actions={rowActions}
          onAdd={() => void addItem()}
        />
        <CurrentItemPane
          current={current}
          next={next}
          editMode={editMode}
          linkedSong={current ? songOf(current) : null}
          memo={memo.memo}
          memoSaving={memo.saving}
          onMemo={memo.change}
        />
        <ScriptPrompter
          current={current}
          editMode={editMode}
          script={linkedScript}
          scripts={scripts}
          text={scriptDraft.text}
          fontSize={scriptFont}
          onStepFont={stepScriptFont}
          onText={scriptDraft.change}
          onWriteByHand={() => void writeByHand()}
          onLink={(scriptId) =>
            current && void actions.updateRundownItem(current.id, { linked_script_id: scriptId })
          }
          onAi={() => void openAi()}
        />
      </div>
      {picker}
      <AiChatPanel
        chat={chat}
        hint="回答后可一键填入当前环节的台词"
        insertLabel={linkedScript ? "填入台词" : "存为新台词"}
        onInsert={(text) => void insertReply(text)}
      />
    </section>
  );
}
