import { errorMessage } from "./errorMessage";

// The web engine and the native libraries fail in English; the common cases get a Chinese
// text of their own, with the engine's words kept after it for whoever has to look further.
const KNOWN_FAILURES: [pattern: RegExp, text: string][] = [
  [
    /unable to decode|encodingerror|invalid data found|unsupported (audio|format|codec)/i,
    "不支持的音频格式",
  ],
  [/permission denied|notallowederror|not allowed|eacces/i, "没有访问权限"],
  [/can't create a session|error_code|failed to load model|onnx/i, "模型加载失败"],
];

export function engineErrorText(error: unknown): string {
  const message = errorMessage(error);
  const known = KNOWN_FAILURES.find(([pattern]) => pattern.test(message));
  return known ? `${known[1]}（${message}）` : message;
}
