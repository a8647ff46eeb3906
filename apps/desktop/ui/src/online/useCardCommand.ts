/**
 * A set-up card's own command runner: one command at a time, its busy text while it runs and its
 * error text in the card's own line. The card is told of success through `done`.
 */
import { useState } from 'preact/hooks';
import { errorText, invoke } from '../lib/invoke';

export interface CardCommand {
  /** The busy text of the running command; null when none runs. */
  busy: string | null;
  /** The last failure's text; null after a success or before any run. */
  error: string | null;
  /** Runs `command` with `args`, showing `label` meanwhile; resolves with the answer, or undefined on failure. */
  run: <T>(label: string, command: string, args?: Record<string, unknown>, prefix?: string) => Promise<T | undefined>;
}

/** `report`, when given, takes the failures instead of the card's own line. */
export function useCardCommand(report?: (text: string | null) => void): CardCommand {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async <T>(label: string, command: string, args: Record<string, unknown> = {}, prefix = '') => {
    setBusy(label);
    (report ?? setError)(null);
    try {
      return await invoke<T>(command, args as never);
    } catch (e) {
      (report ?? setError)(prefix + errorText(e));
      return undefined;
    } finally {
      setBusy(null);
    }
  };
  return { busy, error, run };
}
