#pragma once

#include <webkit2/webkit2.h>

namespace lumaro::shell {

// WebKit hands a page no File objects for files dropped from another program. This hands
// the page exactly the files of the drop, granted to the asset scheme through the grants the
// view carries (DroppedFiles::attach), to the drop event the page receives.
void forward_dropped_files(WebKitWebView* view);

} // namespace lumaro::shell
