// The account section: signing this device out.
import { useAppStore } from "../store/appStore";

export function AccountSection() {
  const logout = useAppStore((s) => s.logout);
  return (
    <div className="row settings-account-actions">
      <span className="spacer" />
      <button type="button" className="btn danger" onClick={() => void logout()}>
        退出登录
      </button>
    </div>
  );
}
