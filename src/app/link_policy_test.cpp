/*
 * Pins both address checks with one list that must pass and one that must not, printing the
 * address on a failure. Neither check keeps state, so entries can be added in any order.
 */
#include "app/link_policy.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(MayOpenLink, OnlyWebMailAndPhoneAddresses) {
    for (const char* yes : {"http://example.com/", "https://example.com/a?b=c#d",
                            "mailto:host@example.com", "tel:+86-10-1234"})
        EXPECT_TRUE(may_open_link(yes)) << yes;
    // The upper-case entry is refused because prefixes are matched by exact case; the leading
    // blank already breaks the prefix, while the blank, newline and 0x7f further on are caught by
    // the character scan.
    for (const char* no :
         {"", "http://", "file:///etc/passwd", "javascript:alert(1)", "app://localhost/",
          "asset://localhost/%2Fetc", "HTTP://EXAMPLE.COM", "ftp://example.com", "sms:123",
          "https://exa mple.com", "https://example.com/\n", "https://x\x7f", " https://x"})
        EXPECT_FALSE(may_open_link(no)) << no;
}

TEST(MayShowInWindow, OnlyTheApplicationOrigin) {
    for (const char* yes : {"app://localhost", "app://localhost/", "app://localhost/index.html",
                            "app://localhost/schedule/event/42?tab=1", "app://localhost#x"})
        EXPECT_TRUE(may_show_in_window(yes)) << yes;
    // The look-alikes share the whole origin text and differ only in the next character: ".", ":"
    // or "@".
    for (const char* no :
         {"", "file:///etc/passwd", "file:///home/u/song.mp3", "https://example.com/",
          "app://localhost.example.com/", "app://localhost:8080/", "app://localhost@evil/",
          "app://other/", "APP://localhost/", "asset://localhost/%2Fetc", "about:blank",
          "data:text/html,x", "javascript:alert(1)"})
        EXPECT_FALSE(may_show_in_window(no)) << no;
}

} // namespace
} // namespace lumaro
