/** The "Asset mix" section's body until the asset-allocation card takes its place. */
export function AssetMixSection() {
  return <p class="muted">The asset mix of the liquid accounts will show here.</p>;
}
