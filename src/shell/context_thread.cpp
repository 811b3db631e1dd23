/*
 * Runs a builder on a short-lived pthread with an explicit stack size and hands its result back
 * through a job struct on the caller's stack. The caller blocks in the join, so the struct
 * outlives the thread and needs no lock. A failure on either side ends the process instead of
 * returning.
 */
#include "shell/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>

namespace lumaro::shell {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
    const std::function<ApplicationContext()>* make;
    std::optional<ApplicationContext> context;
};

void* generate_context(void* data) {
    pthread_setname_np(pthread_self(), "gen-app-context");
    auto* job = static_cast<ContextJob*>(data);
    // An exception that left a pthread start routine would terminate the process without this
    // message and exit code. `_Exit` skips static destructors and atexit handlers, since the
    // calling thread is still alive in its join.
    try {
        job->context.emplace((*job->make)());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "creating the generated application context panicked: %s\n", e.what());
        std::_Exit(kStartFailed);
    } catch (...) {
        std::fputs("creating the generated application context panicked\n", stderr);
        std::_Exit(kStartFailed);
    }
    return nullptr;
}

} // namespace

ApplicationContext build_on_context_thread(const std::function<ApplicationContext()>& make) {
    ContextJob job{&make, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attributes, generate_context, &job);
    pthread_attr_destroy(&attributes);
    // Pthread calls return their error number instead of setting errno, so `rc` holds the first
    // failure and goes to strerror directly.
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(kStartFailed);
    }
    pthread_join(thread, nullptr);
    // The optional is filled here: generate_context either emplaces a value or ends the process.
    return std::move(*job.context);
}

} // namespace lumaro::shell
