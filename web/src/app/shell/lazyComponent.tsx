// A component whose code is fetched on first use, or earlier through `preload`. Once the code is
// in, it renders at once; until then it shows the fallback. A failed fetch leaves the fallback
// and is tried again at the next mount or preload, instead of taking the page down.
import { useEffect, useSyncExternalStore, type ComponentType, type ReactNode } from "react";

export type LazyComponent<P extends object> = ComponentType<P> & { preload(): Promise<void> };

export function lazyComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const arrivals = new Set<() => void>();
  const fetchOnce = () => {
    loading ??= load().then(
      (component) => {
        loaded = component;
        for (const arrived of arrivals) arrived();
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  // A subscription rather than a flag read in an effect: code that arrives between the first
  // draw and the effect would otherwise leave the fallback on screen for good.
  const subscribe = (arrived: () => void) => {
    arrivals.add(arrived);
    return () => arrivals.delete(arrived);
  };
  const current = () => loaded;
  function Component(props: P) {
    const Loaded = useSyncExternalStore(subscribe, current);
    useEffect(() => {
      if (!loaded) fetchOnce().catch(() => undefined);
    }, []);
    return Loaded ? <Loaded {...props} /> : fallback;
  }
  Component.preload = fetchOnce;
  return Component;
}
