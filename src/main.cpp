/*
 * Hands the arguments to lumaro::run, whose result becomes the exit status.
 */
#include "shell/run.h"

int main(int argc, char** argv) {
    return lumaro::run(argc, argv);
}
