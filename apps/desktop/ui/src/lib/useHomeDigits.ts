/** The home currency's minor digits, read once per home currency from the `currencies` list. */
import { useEffect, useState } from 'preact/hooks';
import { invoke } from './invoke';

/**
 * The home currency's minor digits from the `currencies` list; null until it answers, 2 when the
 * list fails or lacks the code. The first render sees null.
 */
export function useHomeDigits(home: string | null): number | null {
  const [digits, setDigits] = useState<number | null>(null);
  useEffect(() => {
    if (home === null) return;
    let live = true;
    invoke<{ code: string; minor_units: number }[]>('currencies')
      .then((list) => live && setDigits(list.find((c) => c.code === home)?.minor_units ?? 2))
      .catch(() => live && setDigits(2));
    return () => {
      live = false;
    };
  }, [home]);
  return digits;
}
