#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumaro {

// The machine's identity as an upper-case GUID (8-4-4-4-12). The raw machine id is
// confidential, so it is never returned: it keys an HMAC-SHA256 over this program's own
// application id, the way systemd derives application-specific ids.
std::optional<std::string> app_specific_machine_guid(const std::filesystem::path& machine_id_file);

} // namespace lumaro
