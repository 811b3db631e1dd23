/*
 * Moves work onto the GTK main loop and remembers which thread runs it.
 */
#include "shell/main_thread.h"

#include <glib.h>
#include <memory>
#include <thread>

namespace lumaro::shell {

namespace {

std::thread::id main_thread_id;

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy_task(gpointer data) {
    std::unique_ptr<Task>(static_cast<Task*>(data));
}

} // namespace

void mark_main_thread() {
    main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
    return std::this_thread::get_id() == main_thread_id;
}

void post_to_main(std::function<void()> task) {
    auto owned = std::make_unique<Task>(std::move(task));
    // Default priority puts tasks ahead of GTK's redraws, which ordinary idle priority would not.
    // destroy_task frees the task after its single run.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned.release(), destroy_task);
}

} // namespace lumaro::shell
