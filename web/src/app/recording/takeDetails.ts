// The texts of one take in the list.
import type { Recording, WeddingEvent } from "../../data/records";
import { formatTime } from "../../audio/timeText";

export function takeDetails(take: Recording): string {
  const when = new Date(take.created_at).toLocaleString("zh-CN", {
    month: "numeric",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
  const channels = take.channels === 1 ? "单" : "立";
  const marks = [
    take.dropped_sec ? ` · 丢失约 ${take.dropped_sec.toFixed(1)} 秒` : "",
    take.recovered ? " · 意外中断后找回" : "",
  ].join("");
  return `${formatTime(take.duration, false)} · ${(take.size / 1048576).toFixed(1)} MB · ${take.sample_rate / 1000}kHz/${take.bit_depth}bit/${channels}声道 · ${when}${marks}`;
}

export function eventLabel(event: WeddingEvent): string {
  if (event.title) return event.title;
  const couple = [event.groom_name, event.bride_name].filter(Boolean).join("·");
  return couple || "未命名档期";
}
