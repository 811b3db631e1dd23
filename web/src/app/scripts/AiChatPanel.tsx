// The modal AI writing chat. The conversation belongs to the host view; the host decides what
// the insert button does with a reply.
import type { KeyboardEvent } from "react";
import type { AiConfig } from "../../api/types";
import { IconSparkles } from "../icons";
import { ModalCard } from "../dialogs/ModalCard";
import { useAppStore } from "../store/appStore";
import { AiConfigPanel } from "./AiConfigPanel";
import { OFFERED_TOPICS, topicRequest } from "./aiTopics";
import { errorText } from "./errorText";
import type { AiConfigForm } from "./useAiConfigForm";
import type { AiConversation } from "./useAiConversation";
import "./ai.css";

export interface AiChatPanelProps {
  chat: AiConversation;
  hint: string;
  insertLabel: string;
  onInsert(text: string): void;
  /** The script library's settings block; the stage has none. */
  configForm?: AiConfigForm;
}

export function providerChip(config: AiConfig | null): string {
  if (config?.ai_provider === "self") return "我的API";
  if (config?.ai_provider === "platform") return "平台AI";
  return "自动";
}

/** Enter sends unless an input method is committing a candidate (WebKit may say isComposing false). */
export function isSendKey(e: KeyboardEvent): boolean {
  if (e.key !== "Enter" || e.shiftKey) return false;
  return !e.nativeEvent.isComposing && e.keyCode !== 229;
}

export function AiChatPanel({ chat, hint, insertLabel, onInsert, configForm }: AiChatPanelProps) {
  const notify = useAppStore((s) => s.notify);
  if (!chat.open) return null;
  const close = () => chat.setOpen(false);
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      notify("已复制", "ok");
    } catch (error) {
      notify(errorText(error, "复制失败"), "err");
    }
  };
  const empty = chat.messages.length === 0 && !chat.busy;

  return (
    <ModalCard label="AI 写台词" className="ai-panel" busy={chat.busy} onClose={close}>
      <header className="ai-head">
        <IconSparkles />
        <b>AI 写台词</b>
        <span className="chip">{providerChip(chat.config)}</span>
        <span className="ai-head-gap" />
        {chat.messages.length > 0 && (
          <button type="button" className="btn" disabled={chat.busy} onClick={chat.clear}>
            清空对话
          </button>
        )}
        {configForm && (
          <button
            type="button"
            className="btn"
            onClick={() => configForm.setShown(!configForm.shown)}
          >
            {configForm.shown ? "收起配置" : "API 配置"}
          </button>
        )}
      </header>
      <p className="ai-sub">对话式创作，回答可直接填入台词</p>
      {configForm?.shown && <AiConfigPanel form={configForm} />}
      <div className="ai-messages">
        {empty && (
          <div className="ai-empty">
            <IconSparkles width={44} height={44} />
            <b>问我任何台词问题</b>
            <p>例如「帮我写一段新郎张伟、新娘李娜的开场白，风格幽默一点」</p>
            <p className="ai-hint">{hint}</p>
            <div className="ai-topics">
              {OFFERED_TOPICS.map((topic) => (
                <button
                  key={topic}
                  type="button"
                  className="btn"
                  onClick={() => void chat.send(topicRequest(topic))}
                >
                  {topic}
                </button>
              ))}
            </div>
          </div>
        )}
        {chat.messages.map((m, i) =>
          m.role === "user" ? (
            <div key={i} className="ai-asked">
              <div className="ai-msg ai-user">{m.content}</div>
              {m.failure && (
                <div className="ai-msg ai-failure" role="alert">
                  {m.failure}
                </div>
              )}
            </div>
          ) : (
            <div key={i} className="ai-reply">
              <div className="ai-msg ai-assistant">{m.content}</div>
              <div className="ai-reply-actions">
                <button type="button" className="btn" onClick={() => void copy(m.content)}>
                  复制
                </button>
                <button
                  type="button"
                  className="btn primary"
                  disabled={chat.busy}
                  onClick={() => onInsert(m.content)}
                >
                  {insertLabel}
                </button>
              </div>
            </div>
          ),
        )}
        {chat.busy && <div className="ai-msg ai-thinking">思考中…（最长 60 秒）</div>}
      </div>
      <div className="ai-input-row">
        <textarea
          className="input ai-input"
          value={chat.input}
          placeholder="描述你的需求，Enter 发送，Shift+Enter 换行…"
          onChange={(e) => chat.setInput(e.target.value)}
          onKeyDown={(e) => {
            if (!isSendKey(e)) return;
            e.preventDefault();
            void chat.send();
          }}
        />
        <button
          type="button"
          className="btn primary"
          disabled={chat.busy || !chat.input.trim()}
          onClick={() => void chat.send()}
        >
          {chat.busy ? "…" : "发送"}
        </button>
      </div>
    </ModalCard>
  );
}
