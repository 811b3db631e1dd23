/*
 * Runs page_links on small HTML snippets and compares the links in order, which puts src before
 * href even where the stylesheet comes first in the text.
 */
#include "shell/page_links.h"

#include <gtest/gtest.h>

namespace lumaro::shell {
namespace {

TEST(PageLinks, NamesTheOriginsOwnFilesScriptsFirst) {
    struct Case {
        const char* html;
        std::vector<std::string> links;
    };
    // The rows also cover other origins, a relative address, a repeated link that stays twice and
    // an attribute cut off before its closing quote.
    const Case cases[] = {
        {R"(<link rel="stylesheet" crossorigin href="/assets/index.css">)"
         R"(<script type="module" crossorigin src="/assets/index.js"></script>)",
         {"/assets/index.js", "/assets/index.css"}},
        {R"(<script src="https://cdn.example/x.js"></script><img src="//cdn.example/y.png">)"
         R"(<a href="page.html">)",
         {}},
        {R"(<link rel="icon" href="/logo.png" /><link rel="icon" href="/logo.png" />)",
         {"/logo.png", "/logo.png"}},
        {R"(<script src="/assets/cut.js)", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_links(c.html), c.links) << c.html;
}

} // namespace
} // namespace lumaro::shell
