#pragma once

namespace lumaro {

// The program's entry: builds the shell and runs its event loop until the window closes.
int run(int argc, char** argv);

} // namespace lumaro
