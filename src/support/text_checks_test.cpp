/*
 * Pins down which text counts as blank, and the exact wording of I/O errors for both overloads of
 * io_error_text.
 */
#include "support/text_checks.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace lumaro {
namespace {

TEST(IsBlank, UnicodeWhitespaceOnly) {
    struct Case {
        std::string text;
        bool blank;
    };
    // The NUL case passes its length explicitly, as a plain literal would end at the NUL and
    // become the empty, blank text.
    const Case cases[] = {
        {"", true},
        {" ", true},
        {"\t\n\v\f\r ", true},
        {"\u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000", true},
        {" a ", false},
        {"\u200b", false}, // zero-width space is not whitespace
        {"\u180e", false},
        {"\u2060", false},
        {std::string("\0", 1), false},
        {" \xff", false}, // not UTF-8
        {"\xc2", false},  // cut-off sequence
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_blank(c.text), c.blank) << testing::PrintToString(c.text);
}

TEST(IoErrorText, SystemMessageThenTheCode) {
    EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(io_error_text(ELOOP), "目标是一个链接，为安全起见不会写入，请换一个文件名");
    EXPECT_EQ(io_error_text(std::error_code(ENAMETOOLONG, std::system_category())),
              "文件名或路径太长，请换一个短一些的名字");
    EXPECT_EQ(io_error_text(ENOSPC), "No space left on device (os error 28)");
    EXPECT_EQ(io_error_text(std::error_code(EACCES, std::system_category())),
              "Permission denied (os error 13)");
    // make_error_code gives the generic category, while the cases above use the system one, so
    // both categories are shown to reach the errno wording.
    EXPECT_EQ(io_error_text(std::make_error_code(std::errc::not_a_directory)),
              "Not a directory (os error 20)");
}

} // namespace
} // namespace lumaro
