// "A−" and "A+": one step down or up of a pane's font size.
export function FontSizeButtons({ onStep }: { onStep(delta: number): void }) {
  return (
    <>
      <button type="button" className="btn stage-small" title="减小字号" onClick={() => onStep(-1)}>
        A−
      </button>
      <button type="button" className="btn stage-small" title="增大字号" onClick={() => onStep(1)}>
        A+
      </button>
    </>
  );
}
