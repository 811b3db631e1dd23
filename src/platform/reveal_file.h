#pragma once

#include "support/result.h"

#include <string>

namespace lumaro {

// Shows `path` selected in the desktop's file manager, without waiting for it: the
// org.freedesktop.FileManager1 ShowItems call on the session bus when a file manager runs
// or can be started there, else the containing folder opened with the default handler
// ("xdg-open"). Only a failure to start that handler is reported, as the I/O error text.
Result<void> reveal_file(const std::string& path);

} // namespace lumaro
