/**
 * Places the asset-mix block in a view until the retirement planner takes it as one of its own
 * blocks: the fold state, the money display (home currency, 2 decimals, whole units unless the
 * cents box is on) and the reload key the planner would hand it.
 */
import { useState } from 'preact/hooks';
import { formatAmount } from '../frame/text';
import type { ScreenContext } from '../views/context';
import { AllocationBlock } from './AllocationBlock';

export function AllocationHost({ ctx }: { ctx: ScreenContext }) {
  const [folded, setFolded] = useState(false);
  const money = (n: number) => formatAmount(n, 2, ctx.cents);
  return <AllocationBlock money={money} reloadKey={String(ctx.refreshKey)} folded={folded} onFold={() => setFolded(!folded)} />;
}
