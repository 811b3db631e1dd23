// The AI conversation a host view keeps: messages, input, busy flag, open flag and the last
// configuration loaded. It lives as long as the host view.
import { useRef, useState } from "react";
import { api } from "../../api/api";
import type { AiConfig } from "../../api/types";
import { useAppStore } from "../store/appStore";
import { errorText } from "./errorText";

export const MESSAGE_LIMIT = 2000;

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
  /** Why no reply came to this message; shown under it, never sent as history. */
  failure?: string;
}

export interface AiConversation {
  messages: ChatMessage[];
  input: string;
  busy: boolean;
  open: boolean;
  config: AiConfig | null;
  setInput(text: string): void;
  setOpen(open: boolean): void;
  setConfig(config: AiConfig): void;
  clear(): void;
  /** Sends a quick topic's request when given, else the input. */
  send(request?: string): Promise<void>;
}

export function useAiConversation(): AiConversation {
  const notify = useAppStore((s) => s.notify);
  const [messages, setMessagesState] = useState<ChatMessage[]>([]);
  const [input, setInput] = useState("");
  const [busy, setBusyState] = useState(false);
  const [open, setOpen] = useState(false);
  const [config, setConfig] = useState<AiConfig | null>(null);
  // Refs so a second send in the same tick sees the first one's message and busy flag.
  const messagesRef = useRef(messages);
  const busyRef = useRef(false);

  const setMessages = (next: ChatMessage[]) => {
    messagesRef.current = next;
    setMessagesState(next);
  };
  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  };

  async function send(request?: string) {
    const text = request ?? input.trim();
    if (!text || busyRef.current) return;
    if (text.length > MESSAGE_LIMIT) {
      notify("单条消息不能超过 2000 字", "warn");
      return;
    }
    const history = messagesRef.current.map(({ role, content }) => ({ role, content }));
    const asked: ChatMessage = { role: "user", content: text };
    setMessages([...messagesRef.current, asked]);
    // A quick topic leaves whatever the user had typed in the input.
    if (request === undefined) setInput("");
    setBusy(true);
    try {
      const reply = await api.aiGenerate({ requirement: text, free: true, history });
      setMessages([...messagesRef.current, { role: "assistant", content: reply.text }]);
    } catch (error) {
      const reason = errorText(error, "AI 生成失败");
      notify(reason, "err");
      setMessages(
        messagesRef.current.map((m) => (m === asked ? { ...asked, failure: reason } : m)),
      );
    } finally {
      setBusy(false);
    }
  }

  return {
    messages,
    input,
    busy,
    open,
    config,
    setInput,
    setOpen,
    setConfig,
    clear: () => {
      if (!busyRef.current) setMessages([]);
    },
    send,
  };
}
