/*
 * Lower-cases UTF-8 by converting it to ICU's UTF-16 string and back; the root locale keeps
 * language-specific rules, such as the Turkish dotless i, out of the result.
 */
#include "audio/unicode_lower.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace lumaro {

std::string unicode_lower(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    std::string out;
    text.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

} // namespace lumaro
