#pragma once

#include "support/app_paths.h"
#include "support/last_folders.h"

#include <filesystem>
#include <memory>

namespace lumaro {

class EventSink;
class TaskRunner;
class RecorderState;
class FileDialogs;

// What command bodies may reach of the program: its folders and the shell's services.
// Built once by start-up (or by a test) with designated initialisers.
struct CommandEnv {
    AppPaths paths;
    RecorderState& recorder;
    EventSink& events;
    TaskRunner& workers;
    FileDialogs& dialogs;
    std::filesystem::path machine_id_file = "/etc/machine-id";
    // Shared, so the environment stays movable; one per program.
    std::shared_ptr<LastFolders> last_folders = std::make_shared<LastFolders>();
};

} // namespace lumaro
