// The shown scripts as cards; only the cards in view are rendered.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useRef } from "react";
import type { Script } from "../../data/records";
import { previewCut } from "../../lib/textCut";
import { IconStar, IconStarFilled } from "../icons";

const CARD_HEIGHT = 92;

export const ScriptList = memo(function ScriptList(props: {
  scripts: Script[];
  selectedId: string | null;
  emptyText: string;
  onSelect(id: string): void;
  onToggleFavourite(script: Script): void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: props.scripts.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => CARD_HEIGHT,
    overscan: 6,
    initialRect: { width: 300, height: 600 },
  });

  return (
    <div className="scripts-list" ref={scroller}>
      {props.scripts.length === 0 ? (
        <p className="scripts-empty">{props.emptyText}</p>
      ) : (
        <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
          {virtual.getVirtualItems().map((row) => {
            const s = props.scripts[row.index];
            return (
              <div
                key={s.id}
                className="scripts-card-slot"
                style={{ transform: `translateY(${row.start}px)`, height: CARD_HEIGHT }}
              >
                <div
                  className={"scripts-card" + (s.id === props.selectedId ? " selected" : "")}
                  data-script-id={s.id}
                  onClick={() => props.onSelect(s.id)}
                >
                  <div className="scripts-card-head">
                    <button
                      type="button"
                      className={"scripts-star" + (s.is_favorite ? " on" : "")}
                      title={s.is_favorite ? "取消收藏" : "收藏"}
                      onClick={(e) => {
                        e.stopPropagation();
                        props.onToggleFavourite(s);
                      }}
                    >
                      {s.is_favorite ? <IconStarFilled width={15} /> : <IconStar width={15} />}
                    </button>
                    <b className="scripts-card-title">{s.title}</b>
                    {s.conflict ? <span className="chip warn">冲突副本</span> : null}
                    <span className="scripts-card-count">{s.word_count || 0} 字</span>
                  </div>
                  <p className="scripts-card-body">
                    {s.content ? previewCut(s.content) : "（空白）"}
                  </p>
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
});
