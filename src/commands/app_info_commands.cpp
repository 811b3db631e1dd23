/*
 * Answers two information commands: one returns build constants as a JSON object, the other
 * derives a prefixed identifier from the machine ID file named in the command environment.
 */
#include "commands/app_info.h"
#include "commands/shell_commands.h"
#include "platform/machine_id.h"

namespace lumaro::commands {

Reply get_app_info(CommandRequest&, CommandEnv&) {
    Json info = Json::object();
    info["desktop_kernel"] = true;
    info["name"] = kProductName;
    info["recording_kernel"] = kRecordingKernel;
    info["version"] = kProductVersion;
    return info;
}

Reply hardware_id(CommandRequest&, CommandEnv& env) {
    const auto guid = app_specific_machine_guid(env.machine_id_file);
    // Without an identifier the reply is a JSON null, not an error, so callers must accept either
    // null or a string.
    if (!guid)
        return Json(nullptr);
    return Json("hw-win-" + *guid);
}

} // namespace lumaro::commands
