// The account card's cloud usage line and bar.
const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function formatBytes(bytes: number): string {
  if (bytes >= GB) return (bytes / GB).toFixed(2) + " GB";
  if (bytes >= MB) return (bytes / MB).toFixed(1) + " MB";
  return (bytes / KB).toFixed(0) + " KB";
}

export function cloudUsage(profile: { cloud_used_bytes?: number; cloud_quota_bytes?: number }): {
  text: string;
  percent: number;
} {
  const used = profile.cloud_used_bytes ?? 0;
  const quota = profile.cloud_quota_bytes ?? 0;
  return {
    text: `${formatBytes(used)} / ${quota > 0 ? formatBytes(quota) : "—"}`,
    percent: quota > 0 ? Math.min(100, (used / quota) * 100) : 0,
  };
}
