#include "shell/run.h"

#include <cstdio>

namespace lumaro {

int run(int, char**) {
    std::fputs("the desktop shell is not part of this build yet\n", stderr);
    return 101;
}

} // namespace lumaro
