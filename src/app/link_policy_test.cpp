#include "app/link_policy.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(MayOpenLink, OnlyWebMailAndPhoneAddresses) {
    for (const char* yes : {"http://example.com/", "https://example.com/a?b=c#d",
                            "mailto:host@example.com", "tel:+86-10-1234"})
        EXPECT_TRUE(may_open_link(yes)) << yes;
    for (const char* no :
         {"", "http://", "file:///etc/passwd", "javascript:alert(1)", "app://localhost/",
          "asset://localhost/%2Fetc", "HTTP://EXAMPLE.COM", "ftp://example.com", "sms:123",
          "https://exa mple.com", "https://example.com/\n", "https://x\x7f", " https://x"})
        EXPECT_FALSE(may_open_link(no)) << no;
}

} // namespace
} // namespace lumaro
