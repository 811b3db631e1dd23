// The filter column: all, favourites and each category with its count.
import { IconStarFilled } from "../icons";
import type { FilterEntry, ScriptFilter } from "./scriptFilters";

export function CategoryColumn(props: {
  entries: FilterEntry[];
  filter: ScriptFilter;
  onFilter(filter: ScriptFilter): void;
}) {
  return (
    <nav className="scripts-categories" aria-label="分类">
      <div className="scripts-col-title">分类</div>
      {props.entries.map((entry) => (
        <button
          key={entry.filter}
          type="button"
          className={"scripts-cat" + (entry.filter === props.filter ? " active" : "")}
          onClick={() => props.onFilter(entry.filter)}
        >
          {entry.filter === "fav" && <IconStarFilled width={14} height={14} />}
          <span className="scripts-cat-name">{entry.label}</span>
          <span className="scripts-cat-count">{entry.count}</span>
        </button>
      ))}
    </nav>
  );
}
