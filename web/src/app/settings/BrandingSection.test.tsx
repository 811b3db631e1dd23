import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import { typeInto } from "../../test/typeInto";
import { useAppStore } from "../store/appStore";
import { BrandingSection } from "./BrandingSection";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let page: PageRoot;

afterEach(() => detachRoot(page));

function field(placeholder: string): HTMLInputElement {
  return page.host.querySelector(`input[placeholder="${placeholder}"]`) as HTMLInputElement;
}

describe("BrandingSection", () => {
  it("keeps an unsaved name when a new brand arrives, taking only the fields left alone", async () => {
    useAppStore.setState({ branding: { name: "旧名", tagline_en: "Old", logo_url: "" } });
    page = attachRoot();
    await act(async () => page.root.render(<BrandingSection />));
    await typeInto(field("留空则显示默认「Lumaro」"), "小林主持工作室");
    await act(async () =>
      useAppStore.setState({
        branding: { name: "旧名", tagline_en: "Hosted by Lin", logo_url: "/media/logo.png" },
      }),
    );
    expect(field("留空则显示默认「Lumaro」").value).toBe("小林主持工作室");
    expect(field("如 Wedding Pellora").value).toBe("Hosted by Lin");
    expect(page.host.querySelector(".brand-preview-text b")?.textContent).toBe("小林主持工作室");
  });
});
