/**
 * The command wrapper: every command call of the page goes through `invoke`, which counts the
 * calls in flight and tells its subscribers each new count (the frame's busy pill listens).
 */
import { invokeRaw, type JsonValue } from './transport';

export type { JsonValue } from './transport';

type CountListener = (count: number) => void;

const subscribers = new Set<CountListener>();
let inFlight = 0;

/**
 * Calls `command` with `args` (lowerCamelCase keys). Resolves with the result; rejects with the
 * failure text.
 */
export async function invoke<T = JsonValue>(command: string, args: Record<string, JsonValue> = {}): Promise<T> {
  setCount(inFlight + 1);
  try {
    return (await invokeRaw(command, args)) as T;
  } finally {
    setCount(inFlight - 1);
  }
}

/** Subscribes to the count of calls in flight; told the current count at once. Returns the unsubscribe. */
export function subscribeInFlight(listener: CountListener): () => void {
  subscribers.add(listener);
  listener(inFlight);
  return () => {
    subscribers.delete(listener);
  };
}

/** A failure of any kind as the text the page shows. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function setCount(count: number): void {
  inFlight = count;
  for (const listener of subscribers) listener(count);
}
