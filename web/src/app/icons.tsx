// The line icons every view draws: 24 × 24 outlines in the current text colour.
import type { ReactNode, SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement>;

export const iconProps: IconProps = {
  width: 18,
  height: 18,
  viewBox: "0 0 24 24",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1.8,
  strokeLinecap: "round",
  strokeLinejoin: "round",
};

function lineIcon(name: string, drawing: ReactNode) {
  const Icon = (props: IconProps) => (
    <svg {...iconProps} {...props}>
      {drawing}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

// Filled icons keep their fill and drop the stroke whatever the caller passes.
function filledIcon(name: string, drawing: ReactNode) {
  const Icon = (props: IconProps) => (
    <svg {...iconProps} {...props} fill="currentColor" stroke="none">
      {drawing}
    </svg>
  );
  Icon.displayName = name;
  return Icon;
}

export const IconMusic = lineIcon(
  "IconMusic",
  <>
    <path d="M9 18V5l12-2v13" />
    <circle cx="6" cy="18" r="3" />
    <circle cx="18" cy="16" r="3" />
  </>,
);
export const IconFolder = lineIcon(
  "IconFolder",
  <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />,
);
export const IconCalendar = lineIcon(
  "IconCalendar",
  <>
    <rect x="3" y="5" width="18" height="16" rx="2" />
    <path d="M16 3v4M8 3v4M3 10h18" />
  </>,
);
export const IconList = lineIcon(
  "IconList",
  <path d="M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01" />,
);
export const IconBook = lineIcon(
  "IconBook",
  <>
    <path d="M4 19.5A2.5 2.5 0 0 1 6.5 17H20" />
    <path d="M6.5 2H20v20H6.5A2.5 2.5 0 0 1 4 19.5v-15A2.5 2.5 0 0 1 6.5 2z" />
  </>,
);
export const IconMic = lineIcon(
  "IconMic",
  <>
    <rect x="9" y="2" width="6" height="12" rx="3" />
    <path d="M5 10v1a7 7 0 0 0 14 0v-1M12 18v4M8 22h8" />
  </>,
);
export const IconScissors = lineIcon(
  "IconScissors",
  <>
    <circle cx="6" cy="6" r="3" />
    <circle cx="6" cy="18" r="3" />
    <path d="M20 4 8.1 15.9M14.5 14.5 20 20M8.1 8.1 12 12" />
  </>,
);
export const IconPadlockOpen = lineIcon(
  "IconPadlockOpen",
  <>
    <rect x="4" y="11" width="16" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 7.8-1.2" />
  </>,
);
export const IconWaves = lineIcon(
  "IconWaves",
  <path d="M2 9c2.5-2 4.5-2 7 0s4.5 2 7 0 4.5-2 6 0M2 15c2.5-2 4.5-2 7 0s4.5 2 7 0 4.5-2 6 0" />,
);
export const IconSettings = lineIcon(
  "IconSettings",
  <>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
  </>,
);
export const IconPlay = filledIcon(
  "IconPlay",
  <path d="M7 4.5v15a1 1 0 0 0 1.5.9l12-7.5a1 1 0 0 0 0-1.8l-12-7.5A1 1 0 0 0 7 4.5z" />,
);
export const IconPause = lineIcon("IconPause", <path d="M8 5v14M16 5v14" />);
export const IconStop = filledIcon("IconStop", <rect x="5" y="5" width="14" height="14" rx="3" />);
export const IconSkipBack = lineIcon("IconSkipBack", <path d="M19 20 9 12l10-8zM5 19V5" />);
export const IconSkipForward = lineIcon("IconSkipForward", <path d="m5 4 10 8-10 8zM19 5v14" />);
export const IconLock = lineIcon(
  "IconLock",
  <>
    <rect x="4" y="11" width="16" height="10" rx="2" />
    <path d="M8 11V7a4 4 0 0 1 8 0v4" />
  </>,
);
export const IconGrid = lineIcon(
  "IconGrid",
  <>
    <rect x="3" y="3" width="7" height="7" rx="1.5" />
    <rect x="14" y="3" width="7" height="7" rx="1.5" />
    <rect x="3" y="14" width="7" height="7" rx="1.5" />
    <rect x="14" y="14" width="7" height="7" rx="1.5" />
  </>,
);
export const IconPlus = lineIcon("IconPlus", <path d="M12 5v14M5 12h14" />);
export const IconTrash = lineIcon(
  "IconTrash",
  <path d="M3 6h18M8 6V4a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v2M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6M10 11v6M14 11v6" />,
);
export const IconRefresh = lineIcon(
  "IconRefresh",
  <path d="M21 3v6h-6M3 21v-6h6M20.5 9A8.5 8.5 0 0 0 5 6.5L3 9M3.5 15A8.5 8.5 0 0 0 19 17.5L21 15" />,
);
export const IconChevronUp = lineIcon("IconChevronUp", <path d="m6 15 6-6 6 6" />);
export const IconChevronDown = lineIcon("IconChevronDown", <path d="m6 9 6 6 6-6" />);
export const IconCloud = lineIcon(
  "IconCloud",
  <path d="M17.5 19H7a5 5 0 1 1 1-9.9A6 6 0 0 1 19.4 11 4 4 0 0 1 17.5 19z" />,
);
export const IconCheck = lineIcon("IconCheck", <path d="M20 6 9 17l-5-5" />);
export const IconChevronLeft = lineIcon("IconChevronLeft", <path d="m15 18-6-6 6-6" />);
export const IconUndo = lineIcon("IconUndo", <path d="M3 7v6h6M3.5 13A9 9 0 1 0 6 6.3L3 9" />);
export const IconPhone = lineIcon(
  "IconPhone",
  <path d="M22 16.9v3a2 2 0 0 1-2.2 2 19.8 19.8 0 0 1-8.6-3.1 19.5 19.5 0 0 1-6-6A19.8 19.8 0 0 1 2.1 4.2 2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.8 2z" />,
);
export const IconMapPin = lineIcon(
  "IconMapPin",
  <>
    <path d="M20 10c0 6-8 12-8 12S4 16 4 10a8 8 0 0 1 16 0z" />
    <circle cx="12" cy="10" r="3" />
  </>,
);
export const IconWarning = lineIcon(
  "IconWarning",
  <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0zM12 9v4M12 17h.01" />,
);
export const IconClipboard = lineIcon(
  "IconClipboard",
  <>
    <path d="M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2" />
    <rect x="8" y="2" width="8" height="4" rx="1" />
  </>,
);
export const IconPaperclip = lineIcon(
  "IconPaperclip",
  <path d="m21.4 11-9.2 9.2a6 6 0 0 1-8.5-8.5l9.2-9.2a4 4 0 0 1 5.7 5.7l-9.2 9.2a2 2 0 0 1-2.8-2.8l8.5-8.5" />,
);
export const IconHeart = filledIcon(
  "IconHeart",
  <path d="M12 21s-7.5-4.6-9.6-9.3C1 8.4 3 4.5 6.8 4.5c2.2 0 3.8 1.3 5.2 3 1.4-1.7 3-3 5.2-3 3.8 0 5.8 3.9 4.4 7.2C19.5 16.4 12 21 12 21z" />,
);
export const IconImage = lineIcon(
  "IconImage",
  <>
    <rect x="3" y="3" width="18" height="18" rx="2" />
    <circle cx="8.5" cy="8.5" r="1.5" />
    <path d="m21 15-5-5L5 21" />
  </>,
);
export const IconFileText = lineIcon(
  "IconFileText",
  <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8zM14 2v6h6M16 13H8M16 17H8M10 9H8" />,
);
export const IconPauseCircle = lineIcon(
  "IconPauseCircle",
  <>
    <circle cx="12" cy="12" r="10" />
    <path d="M10 15V9M14 15V9" />
  </>,
);
const STAR = "M12 2.5l2.9 6 6.6.9-4.8 4.6 1.2 6.5L12 17.4l-5.9 3.1 1.2-6.5L2.5 9.4l6.6-.9z";
export const IconStar = lineIcon("IconStar", <path d={STAR} />);
export const IconStarFilled = filledIcon("IconStarFilled", <path d={STAR} />);
export const IconGrip = lineIcon(
  "IconGrip",
  <>
    <circle cx="9" cy="6" r="1" />
    <circle cx="15" cy="6" r="1" />
    <circle cx="9" cy="12" r="1" />
    <circle cx="15" cy="12" r="1" />
    <circle cx="9" cy="18" r="1" />
    <circle cx="15" cy="18" r="1" />
  </>,
);
export const IconSparkles = lineIcon(
  "IconSparkles",
  <path d="M9.5 3 11 8l5 1.5-5 1.5-1.5 5L8 11 3 9.5 8 8zM18 13l.8 2.2L21 16l-2.2.8L18 19l-.8-2.2L15 16l2.2-.8z" />,
);
export const IconSort = lineIcon(
  "IconSort",
  <path d="M3 6h12M3 12h8M3 18h4M18 8v12M15 17l3 3 3-3" />,
);

export const Icons = {
  IconMusic,
  IconFolder,
  IconCalendar,
  IconList,
  IconBook,
  IconMic,
  IconScissors,
  IconPadlockOpen,
  IconWaves,
  IconSettings,
  IconPlay,
  IconPause,
  IconStop,
  IconSkipBack,
  IconSkipForward,
  IconLock,
  IconGrid,
  IconPlus,
  IconTrash,
  IconRefresh,
  IconChevronUp,
  IconChevronDown,
  IconCloud,
  IconCheck,
  IconChevronLeft,
  IconUndo,
  IconPhone,
  IconMapPin,
  IconWarning,
  IconClipboard,
  IconPaperclip,
  IconHeart,
  IconImage,
  IconFileText,
  IconPauseCircle,
  IconStar,
  IconStarFilled,
  IconGrip,
  IconSparkles,
  IconSort,
};
