// The four steps past the security prompts of the unsigned installer.
export interface GuideStep {
  n: number;
  title: string;
  desc: string;
}

export const INSTALL_GUIDE_STEPS: GuideStep[] = [
  {
    n: 1,
    title: "看到蓝色拦截窗口时，点击「更多信息」",
    desc: "窗口标题为「Windows 已保护你的电脑」，副标题显示「未知发布者」。不要点「不运行」。",
  },
  {
    n: 2,
    title: "展开后点击右下角「仍要运行」",
    desc: "这一步是 Windows 对未签名程序的常规确认，不是病毒告警，确认后即可继续安装。",
  },
  {
    n: 3,
    title: "若被 SmartScreen 直接拦截（无「仍要运行」）",
    desc: "右键安装包 → 属性 → 勾选底部「解除锁定」→ 确定，再双击安装。",
  },
  {
    n: 4,
    title: "若杀软提示「木马 / 病毒」",
    desc: "属于未签名程序的常见误报。可先将安装包加入杀软信任名单，或暂时退出杀软后再装，装完恢复即可。",
  },
];
