// The engine's size, speed and time-left texts, for the download that the
// simulated program plays (the page's tests hold them against the engine's
// own output in protocol-sample.json).

const KiB = 1024;
const MiB = 1048576;
const GiB = 1073741824;

// Fixed-point text as the engine writes it. NOTE: toFixed rounds an exact tie
// up; the engine takes the even neighbour, so 2560 bytes is "2 KB", not "3 KB".
function fixed(value, digits) {
  return value.toLocaleString('en-US', {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
    roundingMode: 'halfEven',
    useGrouping: false,
  });
}

export function formatSize(bytes) {
  if (bytes >= GiB) return `${fixed(bytes / GiB, 1)} GB`;
  if (bytes >= MiB) return `${fixed(bytes / MiB, 0)} MB`;
  return `${fixed(Math.max(bytes / KiB, 1), 0)} KB`;
}

export function speedText(bytesPerSecond) {
  return bytesPerSecond >= MiB ? `${fixed(bytesPerSecond / MiB, 1)} MB/s` : `${fixed(bytesPerSecond / KiB, 0)} KB/s`;
}

export function timeLeftText(bytesPerSecond, remaining) {
  if (bytesPerSecond < KiB) return 'a moment';
  const seconds = Math.max(0, Math.trunc(remaining / bytesPerSecond));
  if (seconds <= 20) return 'a few seconds';
  if (seconds <= 90) return 'under a minute';
  if (seconds <= 5400) return `about ${Math.ceil(seconds / 60)} minutes`;
  return `about ${Math.ceil(seconds / 3600)} hours`;
}
