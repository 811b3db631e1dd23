// The main navigation: one card per function, in this order.
import {
  IconBook,
  IconCalendar,
  IconMic,
  IconMusic,
  IconPlay,
  IconRefresh,
  IconScissors,
  IconSettings,
  IconWaves,
} from "../icons";

export interface NavEntry {
  key: string;
  label: string;
  sub?: string;
  badge?: string;
  Icon: typeof IconMusic;
}

export const FUNCTION_CARDS: NavEntry[] = [
  { key: "music", label: "音乐播放", sub: "播放和管理音乐", Icon: IconMusic },
  { key: "schedule", label: "档期管理", sub: "婚礼档期安排", Icon: IconCalendar },
  { key: "stage", label: "现场执行", sub: "流程·音乐·台词同屏", Icon: IconPlay },
  { key: "scripts", label: "台词管理", sub: "主持台词备稿", Icon: IconBook },
  { key: "recording", label: "控台录音", sub: "录制、管理录音", Icon: IconMic },
  { key: "transcode", label: "格式转换", sub: "批量转换音频", Icon: IconRefresh },
  { key: "vocal", label: "人声消除", sub: "批量去人声", Icon: IconWaves },
  { key: "editor", label: "音乐剪辑", sub: "裁剪和编辑音乐", Icon: IconScissors },
];

export const SIDE_ENTRIES: NavEntry[] = [{ key: "settings", label: "设置", Icon: IconSettings }];
