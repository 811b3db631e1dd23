#pragma once

#include "support/result.h"

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace lumaro::shell {

// The shell's store of long-lived state objects, one per type. Objects are destroyed in the
// reverse order of registration when the store is cleared or destroyed.
class ManagedState {
  public:
    ManagedState() = default;
    ManagedState(const ManagedState&) = delete;
    ManagedState& operator=(const ManagedState&) = delete;
    ManagedState(ManagedState&&) = default;
    ManagedState& operator=(ManagedState&&) = default;
    ~ManagedState() { clear(); }

    // Takes the object; a second object of a type already held is refused.
    template <class T> Result<void> manage(std::unique_ptr<T> object) {
        const std::type_index type(typeid(T));
        if (find(type) != nullptr)
            return fail(std::string("state of type `") + typeid(T).name() + "` is already managed");
        entries_.push_back(Entry{type, std::shared_ptr<void>(std::move(object))});
        return {};
    }

    template <class T> T* try_get() const { return static_cast<T*>(find(typeid(T))); }

    void clear() {
        while (!entries_.empty())
            entries_.pop_back();
    }

  private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object; // keeps the deleter of its real type
    };

    void* find(std::type_index type) const {
        for (const auto& e : entries_)
            if (e.type == type)
                return e.object.get();
        return nullptr;
    }

    std::vector<Entry> entries_;
};

} // namespace lumaro::shell
