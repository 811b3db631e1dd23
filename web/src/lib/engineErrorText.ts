import { errorMessage } from "./errorMessage";

// The web engine and the native libraries fail in English, and the program's own texts carry a
// library's detail after ": ". A host reads a sentence of ours; the full text goes to the
// diagnostics log for whoever has to look further.
const KNOWN_FAILURES: [pattern: RegExp, text: string][] = [
  [
    /unable to decode|encodingerror|invalid data found|unsupported (audio|format|codec)/i,
    "不支持的音频格式",
  ],
  [/permission denied|notallowederror|not allowed|eacces|os error 13\)/i, "没有访问权限"],
  [/no such file or directory|enoent|os error 2\)/i, "文件或文件夹不存在"],
  [/no space left|enospc|os error 28\)/i, "磁盘空间不足"],
  [/can't create a session|error_code|failed to load model|onnx/i, "模型加载失败"],
  [/\(os error \d+\)/i, "文件读写失败"],
];

const CHINESE = /[\u3400-\u9fff]/;

/** The text before a technical detail, when the program's own sentence leads. */
function ownSentence(message: string): string | null {
  const split = message.indexOf(": ");
  if (split <= 0) return null;
  const lead = message.slice(0, split);
  return CHINESE.test(lead) && !CHINESE.test(message.slice(split + 2)) ? lead : null;
}

/**
 * The host's sentence for a failure: the program's own before its detail, the text itself when
 * it is already ours, a known failure's, else `fallback` (the English text when there is none).
 */
export function engineErrorText(error: unknown, fallback?: string): string {
  const message = errorMessage(error);
  const text =
    ownSentence(message) ??
    (CHINESE.test(message)
      ? message
      : (KNOWN_FAILURES.find(([pattern]) => pattern.test(message))?.[1] ?? fallback ?? message));
  if (text !== message) console.warn("[诊断]", message);
  return text;
}
