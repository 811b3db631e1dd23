#pragma once

#include <glib-object.h>
#include <memory>

namespace lumaro::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr)
            g_object_unref(object);
    }
};

// Owns one reference to a GObject.
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an extra reference to `object` and owns it.
template <class T> GObjectPtr<T> gobject_ref(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// Adopts a reference the caller already owns (a constructor's or a "transfer full" result).
template <class T> GObjectPtr<T> gobject_adopt(T* object) {
    return GObjectPtr<T>(object);
}

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

} // namespace lumaro::shell
