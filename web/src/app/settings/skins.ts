// The skins in display order; each names one palette block pair of the stylesheet.
export interface Skin {
  id: string;
  name: string;
  description: string;
  accent: string;
}

export const SKINS: readonly Skin[] = [
  { id: "azure", name: "云端蓝", description: "清爽工作台（默认）", accent: "#3d7eff" },
  { id: "champagne", name: "香槟金", description: "婚礼主场氛围", accent: "#c9a063" },
  { id: "midnight", name: "午夜蓝", description: "低光现场护眼", accent: "#4a6fa5" },
  { id: "ivory", name: "象牙白", description: "极简干净", accent: "#8a7f6d" },
  { id: "rose", name: "玫瑰粉", description: "柔和高甜", accent: "#c47b86" },
];

export const THEME_CHOICES = [
  { id: "light", label: "浅色" },
  { id: "dark", label: "深色" },
  { id: "auto", label: "跟随系统" },
] as const;

export function skinAccent(id: string): string {
  return SKINS.find((skin) => skin.id === id)?.accent ?? SKINS[0].accent;
}

/** The swatch: the accent fading to the same colour at alpha 0x88. */
export function swatchBackground(id: string): string {
  const accent = skinAccent(id);
  return `linear-gradient(135deg, ${accent}, ${accent}88)`;
}
