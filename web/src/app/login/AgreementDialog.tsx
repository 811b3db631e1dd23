// One agreement's text over a dimmed layer; the button or the layer closes it.
import { closeOnBackdropPress } from "../dialogs/backdropPress";
export function AgreementDialog(props: { title: string; text: string; onClose: () => void }) {
  return (
    <div className="login-agreement-layer" {...closeOnBackdropPress(props.onClose)}>
      <div className="login-agreement-card" role="dialog" aria-label={props.title}>
        <h3>{props.title}</h3>
        <div className="login-agreement-text">{props.text || "运营暂未发布，请联系客服。"}</div>
        <button className="btn" onClick={props.onClose}>
          关闭
        </button>
      </div>
    </div>
  );
}
