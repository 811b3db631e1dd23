// A component whose code is fetched on first use, or earlier through `preload`. Once the code is
// in, it renders at once; until then it shows the fallback. A failed fetch leaves the fallback
// and is tried again at the next mount or preload, instead of taking the page down.
import { useEffect, useReducer, type ComponentType, type ReactNode } from "react";

export type LazyComponent<P extends object> = ComponentType<P> & { preload(): Promise<void> };

export function lazyComponent<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const fetchOnce = () => {
    loading ??= load().then(
      (component) => {
        loaded = component;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  function Component(props: P) {
    const [, arrived] = useReducer((n: number) => n + 1, 0);
    useEffect(() => {
      if (loaded) return;
      let mounted = true;
      fetchOnce().then(
        () => mounted && arrived(),
        () => undefined,
      );
      return () => {
        mounted = false;
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : fallback;
  }
  Component.preload = fetchOnce;
  return Component;
}
