// How the cloud service reaches an AI model: its own, the user's endpoint, or either.
import type { AiConfigForm, AiProvider } from "./useAiConfigForm";

export const PROVIDER_LABELS: Record<AiProvider, string> = {
  auto: "自动匹配（推荐：优先自己的 API，缺配置回落平台 AI）",
  platform: "平台 AI",
  self: "我自己的 API",
};

export function AiConfigPanel({ form }: { form: AiConfigForm }) {
  return (
    <div className="ai-config">
      <label className="ai-config-row">
        <span>接入方式</span>
        <select
          className="input"
          value={form.provider}
          onChange={(e) => form.setProvider(e.target.value as AiProvider)}
        >
          {(Object.keys(PROVIDER_LABELS) as AiProvider[]).map((p) => (
            <option key={p} value={p}>
              {PROVIDER_LABELS[p]}
            </option>
          ))}
        </select>
      </label>
      <p className="ai-config-note">
        填写你自己的 OpenAI 兼容接口，例如 https://api.example.com/v1 或
        https://llm.example.org/v1。Key 只保存在云端服务中，不会存到本机。
      </p>
      <label className="ai-config-row">
        <span>API 地址（含 /v1，POST 到其 /chat/completions）</span>
        <input
          className="input"
          value={form.url}
          placeholder="https://api.example.com/v1"
          onChange={(e) => form.setUrl(e.target.value)}
        />
      </label>
      <label className="ai-config-row">
        <span>API Key{form.hasKey ? "（已保存，留空则不修改）" : ""}</span>
        <input
          className="input"
          type="password"
          autoComplete="off"
          value={form.key}
          placeholder={form.hasKey ? "••••••（不修改可留空）" : "sk-xxxxxxxx"}
          onChange={(e) => form.setKey(e.target.value)}
        />
      </label>
      <label className="ai-config-row">
        <span>模型名</span>
        <input
          className="input"
          value={form.model}
          placeholder="deepseek-chat / gpt-4o-mini"
          onChange={(e) => form.setModel(e.target.value)}
        />
      </label>
      <div className="ai-config-actions">
        <button
          type="button"
          className="btn primary"
          disabled={form.saving}
          onClick={() => void form.save()}
        >
          {form.saving ? "保存中…" : "保存配置"}
        </button>
        <button
          type="button"
          className="btn"
          disabled={form.testing}
          onClick={() => void form.test()}
        >
          {form.testing ? "测试中…" : "测试连接"}
        </button>
      </div>
    </div>
  );
}
