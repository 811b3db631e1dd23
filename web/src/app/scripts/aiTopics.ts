// The quick topics of the AI writing panel, in order; the panel offers the first six.
export const AI_QUICK_TOPICS = [
  "开场白",
  "新人入场",
  "交换戒指",
  "敬茶改口",
  "父母感恩环节",
  "证婚介绍",
  "游戏互动",
  "敬酒答谢",
  "收尾送宾",
];

export const OFFERED_TOPICS = AI_QUICK_TOPICS.slice(0, 6);

export function topicRequest(topic: string): string {
  return `请帮我写一段${topic}的婚礼主持台词`;
}
