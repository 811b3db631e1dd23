/*
 * Decides by plain prefix comparison, without parsing or case folding, which addresses may leave
 * for the system's handler and which may fill the window.
 */
#include "app/link_policy.h"

#include <array>

namespace lumaro {

bool may_open_link(std::string_view address) {
    constexpr std::array<std::string_view, 4> kPrefixes = {"http://", "https://",
                                                           "mailto:", "tel:"};
    bool allowed = false;
    for (auto prefix : kPrefixes)
        if (address.size() > prefix.size() && address.substr(0, prefix.size()) == prefix)
            allowed = true;
    if (!allowed)
        return false;
    // Unsigned, so UTF-8 bytes from 0x80 up are not mistaken for control characters.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

bool may_show_in_window(std::string_view address) {
    constexpr std::string_view kOrigin = "app://localhost";
    if (!address.starts_with(kOrigin))
        return false;
    const std::string_view rest = address.substr(kOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace lumaro
