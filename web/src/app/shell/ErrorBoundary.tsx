// Catches a render failure below it and shows what failed with a way back, instead of leaving
// the window empty. The frame's boundary wraps the whole page, each view's boundary its view.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { useAppStore } from "../store/appStore";
import { recordCrash } from "./crashLog";

interface Props {
  /** "view": one view failed and the frame around it still works; "frame": the page failed. */
  scope: "view" | "frame";
  children: ReactNode;
}

interface State {
  error: Error | null;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message || error.name : String(error);
}

export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const where = info.componentStack?.trim().split("\n")[0] ?? "";
    const text = `页面渲染失败: ${errorText(error)} ${where}`.trim();
    recordCrash(text, useAppStore.getState().setting).catch(() => undefined);
  }

  private readonly retry = () => this.setState({ error: null });

  private readonly openSettings = () => {
    useAppStore.getState().setView("settings");
    this.setState({ error: null });
  };

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    const frame = this.props.scope === "frame";
    return (
      <div className={frame ? "crash-screen" : "crash-view"} role="alert">
        <h2>{frame ? "Lumaro 遇到错误，界面无法显示" : "这个页面出错了，其他功能仍可使用"}</h2>
        <p className="crash-detail">{errorText(error)}</p>
        <p className="tiny">
          多半是某条本地数据格式不对。可以重试，或到「设置」里用「清空本地数据并重新拉取」从云端重建本机数据。
        </p>
        <div className="row">
          {frame ? (
            <button type="button" className="btn primary" onClick={() => location.reload()}>
              重新加载
            </button>
          ) : (
            <button type="button" className="btn primary" onClick={this.retry}>
              重试
            </button>
          )}
          <button type="button" className="btn" onClick={this.openSettings}>
            前往设置
          </button>
        </div>
      </div>
    );
  }
}
