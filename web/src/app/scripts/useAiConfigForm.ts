// The AI settings form of the script library. The key is held here only, in component state,
// until a save or a test sends it; it is never written to the device and never read back.
import { useState } from "react";
import { api } from "../../api/api";
import type { AiConfig } from "../../api/types";
import { useAppStore } from "../store/appStore";
import { errorText } from "./errorText";

export type AiProvider = AiConfig["ai_provider"];

export interface AiConfigForm {
  provider: AiProvider;
  url: string;
  model: string;
  key: string;
  hasKey: boolean;
  saving: boolean;
  testing: boolean;
  shown: boolean;
  setProvider(p: AiProvider): void;
  setUrl(v: string): void;
  setModel(v: string): void;
  setKey(v: string): void;
  setShown(v: boolean): void;
  load(): Promise<void>;
  save(): Promise<void>;
  test(): Promise<void>;
}

/** `onLoaded` hears every configuration the service returns. */
export function useAiConfigForm(onLoaded: (config: AiConfig) => void): AiConfigForm {
  const notify = useAppStore((s) => s.notify);
  const [provider, setProvider] = useState<AiProvider>("auto");
  const [url, setUrl] = useState("");
  const [model, setModel] = useState("");
  const [key, setKey] = useState("");
  const [hasKey, setHasKey] = useState(false);
  const [saving, setSaving] = useState(false);
  const [testing, setTesting] = useState(false);
  const [shown, setShown] = useState(false);

  async function load() {
    let config: AiConfig;
    try {
      config = await api.aiConfigGet();
    } catch {
      return;
    }
    onLoaded(config);
    setUrl(config.ai_api_url || "");
    setModel(config.ai_model || "");
    setProvider(config.ai_provider || "auto");
    setHasKey(Boolean(config.ai_has_key));
  }

  async function save() {
    setSaving(true);
    try {
      await api.aiConfigSet({
        ai_api_url: url.trim(),
        ai_model: model.trim(),
        ai_provider: provider,
        ai_api_key: key.trim() || undefined,
      });
      setKey("");
      await load();
      notify("AI 配置已保存", "ok");
      setShown(false);
    } catch (error) {
      notify(errorText(error, "保存失败"), "err");
    } finally {
      setSaving(false);
    }
  }

  async function test() {
    setTesting(true);
    try {
      const reply = await api.aiTest({
        ai_api_url: url.trim(),
        ai_api_key: key.trim(),
        ai_model: model.trim(),
      });
      notify(`连接成功：${reply.model} · ${reply.latency_ms}ms`, "ok");
    } catch (error) {
      notify(errorText(error, "连接失败，请检查 API 配置"), "err");
    } finally {
      setTesting(false);
    }
  }

  return {
    provider,
    url,
    model,
    key,
    hasKey,
    saving,
    testing,
    shown,
    setProvider,
    setUrl,
    setModel,
    setKey,
    setShown,
    load,
    save,
    test,
  };
}
