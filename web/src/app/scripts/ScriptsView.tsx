// The script library: categories, the searchable list, the autosaving editor, text import and
// the AI writing panel with its settings.
import {
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { Script } from "../../data/records";
import { usePendingSave } from "../../lib/pendingSave";
import { IconPlus, IconSparkles } from "../icons";
import { useAppStore } from "../store/appStore";
import { AiChatPanel } from "./AiChatPanel";
import { CategoryColumn } from "./CategoryColumn";
import { insertAtCaret } from "./insertAtCaret";
import { ScriptEditor } from "./ScriptEditor";
import { ScriptList } from "./ScriptList";
import {
  aiScriptTitle,
  filterEntries,
  listedCategories,
  shownScripts,
  targetCategory,
  visibleScripts,
  type ScriptFilter,
} from "./scriptFilters";
import { ScriptTxtImport } from "./txtImport";
import { useAiConfigForm } from "./useAiConfigForm";
import { useAiConversation } from "./useAiConversation";
import { errorText } from "./errorText";
import "./scripts.css";

interface Draft {
  title: string;
  content: string;
}

export function ScriptsView() {
  const scripts = useAppStore((s) => s.scripts);
  const categories = useAppStore((s) => s.categories);
  const createScript = useAppStore((s) => s.createScript);
  const updateScript = useAppStore((s) => s.updateScript);
  const deleteScript = useAppStore((s) => s.deleteScript);
  const notify = useAppStore((s) => s.notify);

  const [filter, setFilter] = useState<ScriptFilter>("all");
  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [scale, setScale] = useState(1);
  const [title, setTitle] = useState("");
  const [content, setContent] = useState("");
  const chooser = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLTextAreaElement>(null);

  const chat = useAiConversation();
  const configForm = useAiConfigForm(chat.setConfig);
  const { saver } = usePendingSave<Draft>((id, draft) => void updateScript(id, { ...draft }));

  const visible = useMemo(() => visibleScripts(scripts), [scripts]);
  const listed = useMemo(() => listedCategories(categories), [categories]);
  const entries = useMemo(() => filterEntries(visible, listed), [visible, listed]);
  // The field follows every key at once; the list filters when the page has time for it.
  const listedSearch = useDeferredValue(search);
  const shown = useMemo(
    () => shownScripts(visible, filter, listedSearch),
    [visible, filter, listedSearch],
  );
  const selected = visible.find((s) => s.id === selectedId) ?? null;
  const selectedKey = selected?.id ?? null;
  const target = targetCategory(filter, listed);

  // Once per mount: the settings block and the provider chip start from what the service holds.
  const loadAtMount = useRef(configForm.load);
  useEffect(() => void loadAtMount.current(), []);

  // Another script (or none): what waits is written for the old one, then the fields follow.
  useLayoutEffect(() => {
    saver.flush();
    const s = useAppStore.getState().scripts.find((x) => x.id === selectedKey);
    setTitle(s?.title ?? "");
    setContent(s?.content ?? "");
  }, [selectedKey, saver]);

  function edit(nextTitle: string, nextContent: string) {
    setTitle(nextTitle);
    setContent(nextContent);
    if (!selectedKey) return;
    const stored = useAppStore.getState().scripts.find((s) => s.id === selectedKey);
    if (!stored) return;
    // Typing back to what is stored leaves nothing to write.
    if (nextTitle === stored.title && nextContent === (stored.content ?? "")) saver.cancel();
    else saver.schedule(selectedKey, { title: nextTitle, content: nextContent });
  }

  const toggleFavourite = useCallback(
    (s: Script) => void updateScript(s.id, { is_favorite: s.is_favorite ? 0 : 1 }),
    [updateScript],
  );

  async function copySelected() {
    try {
      await navigator.clipboard.writeText(selected?.content ?? "");
      notify("台词已复制", "ok");
    } catch (error) {
      notify(errorText(error, "复制失败"), "err");
    }
  }

  function deleteSelected() {
    if (!selected) return;
    saver.cancel();
    setSelectedId(null);
    void deleteScript(selected.id);
  }

  async function insertReply(text: string) {
    const field = body.current;
    if (selected && field) {
      // At the caret, never over what the host wrote: the field reports the change as typed.
      insertAtCaret(field, text);
      notify("已填入当前台词正文（自动保存）", "ok");
      return;
    }
    const newTitle = aiScriptTitle(new Date());
    const id = await createScript({ title: newTitle, content: text, category_id: target });
    setSelectedId(id);
    notify(`已保存为新台词「${newTitle}」`, "ok");
  }

  async function openAi() {
    await configForm.load();
    chat.setOpen(true);
  }

  async function importChosen(files: File[]) {
    try {
      await ScriptTxtImport(files, { categoryId: target, createScript, notify });
    } finally {
      if (chooser.current) chooser.current.value = "";
    }
  }

  const emptyText = listedSearch.trim() ? `没有匹配「${listedSearch}」的台词` : "该分类下暂无台词";

  return (
    <section className="scripts-view" data-view="scripts">
      <CategoryColumn entries={entries} filter={filter} onFilter={setFilter} />
      <div className="scripts-tools">
        <span className="field-slot scripts-search">
          <input
            className="input"
            value={search}
            placeholder="搜索标题 / 正文…"
            onChange={(e) => setSearch(e.target.value)}
          />
        </span>
        <button
          type="button"
          className="btn"
          title="导入 .txt 文本文件"
          onClick={() => chooser.current?.click()}
        >
          导入 txt
        </button>
        <input
          ref={chooser}
          type="file"
          multiple
          accept=".txt,text/plain"
          hidden
          onChange={(e) => void importChosen([...(e.target.files ?? [])])}
        />
        <button type="button" className="btn" title="AI 生成主持台词" onClick={() => void openAi()}>
          <IconSparkles width={15} />
          AI 写台词
        </button>
        <button
          type="button"
          className="btn primary"
          onClick={() => void createScript({ title: "新建台词", content: "", category_id: target })}
        >
          <IconPlus width={15} />
          新建
        </button>
      </div>
      <ScriptList
        scripts={shown}
        selectedId={selectedKey}
        emptyText={emptyText}
        onSelect={setSelectedId}
        onToggleFavourite={toggleFavourite}
      />
      <div className="scripts-editor-col">
        {selected ? (
          <ScriptEditor
            script={selected}
            title={title}
            content={content}
            scale={scale}
            onTitle={(t) => edit(t, content)}
            onContent={(c) => edit(title, c)}
            onScale={setScale}
            onToggleFavourite={() => toggleFavourite(selected)}
            onCopy={() => void copySelected()}
            onDelete={deleteSelected}
            bodyRef={body}
          />
        ) : (
          <p className="scripts-empty">选择左侧台词查看，或新建一篇</p>
        )}
      </div>
      <AiChatPanel
        chat={chat}
        hint="回答后可一键复制或填入台词框"
        insertLabel={selected ? "填入台词框" : "存为新台词"}
        onInsert={(text) => void insertReply(text)}
        configForm={configForm}
      />
    </section>
  );
}
