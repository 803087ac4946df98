export function ResultRow({ label, value }) {
  return (
    <div class="rc-row">
      <div class="rc-k">{label}</div>
      <div class="rc-v">{value}</div>
    </div>
  );
}
