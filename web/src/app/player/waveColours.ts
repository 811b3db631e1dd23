// The player waveform's two colours from the skin's custom properties. Reading computed style
// costs a style pass, so the bar reads them once per skin, not per repaint.
export interface WaveColours {
  played: string;
  unplayed: string;
}

function cssColour(style: CSSStyleDeclaration, name: string): string {
  return style.getPropertyValue(name).trim() || "gray";
}

export function readWaveColours(element: Element): WaveColours {
  const style = getComputedStyle(element);
  return { played: cssColour(style, "--accent"), unplayed: cssColour(style, "--text-3") };
}
