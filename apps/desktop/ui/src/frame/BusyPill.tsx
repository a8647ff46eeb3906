import { useEffect, useState } from 'preact/hooks';
import { subscribeInFlight } from '../lib/invoke';

/** Delay before the pill shows, so that quick calls do not flash it. */
const SHOW_AFTER_MS = 700;

/** The " Working…" pill: shown 700 ms after calls start to be in flight, hidden when none are. */
export function BusyPill() {
  const [shown, setShown] = useState(false);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = subscribeInFlight((count) => {
      if (count > 0) {
        if (timer === null) timer = setTimeout(() => setShown(true), SHOW_AFTER_MS);
      } else {
        if (timer !== null) clearTimeout(timer);
        timer = null;
        setShown(false);
      }
    });
    return () => {
      stop();
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  if (!shown) return null;
  return (
    <span class="busy-pill" role="status">
      <span class="spinner" aria-hidden="true" /> Working…
    </span>
  );
}
