#pragma once

#include <string>
#include <string_view>

namespace lumaro::shell {

// The command bridge the page finds on its window: commands go to the ipc scheme with this
// run's key, file paths become asset addresses, and the resource folder is known.
std::string bridge_script(std::string_view run_key, std::string_view resource_dir);

// Hands clicks on http, https, mailto and tel links with target "_blank" to the shell's
// "open" command instead of letting the web view follow them.
std::string link_opener_script();

// The name under which the page scripts reach the shell's link-opening command.
inline constexpr std::string_view kOpenLinkCommand = "plugin:shell|open";

} // namespace lumaro::shell
