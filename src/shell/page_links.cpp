/*
 * Collects root-relative addresses by plain text search, without parsing the HTML; duplicates are
 * kept.
 */
#include "shell/page_links.h"

namespace lumaro::shell {

std::vector<std::string> page_links(std::string_view html) {
    std::vector<std::string> links;
    for (std::string_view attribute : {" src=\"/", " href=\"/"}) {
        for (auto at = html.find(attribute); at != std::string_view::npos;
             at = html.find(attribute, at + 1)) {
            // Stepping back one keeps the slash: " src=\"/" has 7 characters, so a match at 10
            // starts the link at 16.
            const auto start = at + attribute.size() - 1;
            const auto end = html.find('"', start);
            if (end == std::string_view::npos)
                break;
            // "//host/…" is another origin.
            if (html.substr(start, 2) != "//")
                links.emplace_back(html.substr(start, end - start));
        }
    }
    return links;
}

} // namespace lumaro::shell
