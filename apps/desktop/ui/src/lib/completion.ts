/**
 * The pure part of a box that completes what is typed from a list of names (the Payee box, the
 * investment editor's security box): which suggestion is highlighted, the grey rest of its name
 * after the typed text, and the names a fixed list offers for a text. The box itself is
 * CompletionBox.tsx.
 */

/**
 * The suggestion to highlight: the one equal to the typed text ignoring case, else the first;
 * -1 for an empty list.
 */
export function highlightedSuggestion(typed: string, names: string[]): number {
  if (names.length === 0) return -1;
  const exact = names.findIndex((n) => n.toLowerCase() === typed.toLowerCase());
  return exact >= 0 ? exact : 0;
}

/**
 * The grey completion after the typed text: the rest of the highlighted name when the name
 * begins with the typed text ignoring case, else nothing.
 */
export function completionRest(typed: string, name: string | undefined): string {
  if (!name || typed === '' || name.length <= typed.length) return '';
  return name.slice(0, typed.length).toLowerCase() === typed.toLowerCase() ? name.slice(typed.length) : '';
}

/**
 * The names of a fixed list that begin with the typed text ignoring case, in the list's order;
 * every name for an empty text.
 */
export function namesBeginningWith(typed: string, names: string[]): string[] {
  const lower = typed.toLowerCase();
  return names.filter((n) => n.toLowerCase().startsWith(lower));
}

/**
 * The highlight after Up or Down over `count` suggestions, wrapping at both ends; from no
 * highlight (-1) Down goes to the first and Up to the last.
 */
export function movedHighlight(chosen: number, step: 1 | -1, count: number): number {
  if (count === 0) return -1;
  if (chosen < 0) return step === 1 ? 0 : count - 1;
  return (chosen + step + count) % count;
}
