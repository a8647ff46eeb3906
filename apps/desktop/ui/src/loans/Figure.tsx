/** One figure of the loan cards: a small label above its value, with an optional title and tone. */
export function Figure({ label, value, title, tone }: { label: string; value: string; title?: string; tone?: string }) {
  return (
    <span class="loan-figure" title={title}>
      <span class="loan-label">{label}</span>
      <span class={tone ? `loan-value ${tone}` : 'loan-value'}>{value}</span>
    </span>
  );
}
