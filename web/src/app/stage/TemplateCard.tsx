// One template in the picker: name, description, item count and its actions.
import type { RundownTemplate } from "./templateTypes";

export function TemplateCard(props: {
  tpl: RundownTemplate;
  custom: boolean;
  onApply(): void;
  onCopy(): void;
  onEdit?: () => void;
  onDelete?: () => void;
}) {
  const { tpl } = props;
  return (
    <div className="stage-tpl-card">
      <div className="stage-tpl-name">
        <b className="stage-ellipsis">{tpl.name}</b>
        {props.custom && <span className="chip ok">自建</span>}
      </div>
      <p className="stage-tpl-desc">{tpl.desc}</p>
      <span className="chip gray">{tpl.items.length} 个环节</span>
      <button type="button" className="btn primary" onClick={props.onApply}>
        套用此模板
      </button>
      <div className="stage-tpl-actions">
        {props.onEdit && (
          <button type="button" className="btn stage-small" onClick={props.onEdit}>
            编辑
          </button>
        )}
        <button
          type="button"
          className="btn stage-small"
          title="复制为新模板并编辑"
          onClick={props.onCopy}
        >
          复制
        </button>
        {props.onDelete && (
          <button type="button" className="btn danger stage-small" onClick={props.onDelete}>
            删除
          </button>
        )}
      </div>
    </div>
  );
}
