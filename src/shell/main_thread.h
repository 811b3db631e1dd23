#pragma once

#include "shell/gobject_ptr.h"

#include <functional>

namespace lumaro::shell {

// Marks the calling thread as the GTK main thread; called once at start-up.
void mark_main_thread();
bool on_main_thread();

// Queues `task` on the GTK main loop; callable from any thread. Tasks run in the order they
// were posted. A task still queued when the loop has ended is dropped with the process.
void post_to_main(std::function<void()> task);

// A reference to a GObject that only the main thread may touch. The reference may be held
// and dropped on any thread: its release is always handed to the main loop.
template <class T> class MainThreadRef {
  public:
    explicit MainThreadRef(GObjectPtr<T> object) : object_(std::move(object)) {}
    MainThreadRef(MainThreadRef&&) = default;
    MainThreadRef& operator=(MainThreadRef&&) = delete;
    ~MainThreadRef() {
        if (!object_ || on_main_thread())
            return;
        gpointer raw = object_.release();
        post_to_main([raw] { g_object_unref(raw); });
    }
    T* get() const { return object_.get(); }

  private:
    GObjectPtr<T> object_;
};

} // namespace lumaro::shell
