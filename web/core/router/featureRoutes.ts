/**
 * What a feature declares for each of its addresses. Features keep these in their own
 * `*.routes.ts` files; the router gathers every such file, so adding a screen never touches core.
 */
import type { RouteComponent } from 'vue-router';

export type ScreenLoader = () => Promise<RouteComponent | { default: RouteComponent }>;

export interface FeatureRoute {
  path: string;
  /** PascalCase route name; screens navigate by it. */
  name: string;
  /** The screen's own name where it differs from the route name (reported to the service). */
  screen?: string;
  /** Loaded on first use. */
  component: ScreenLoader;
  /** Open without a signed-in user. */
  public?: boolean;
}
