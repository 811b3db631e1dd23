#pragma once

#include "support/command.h"

#include <functional>
#include <string_view>

namespace lumaro {

// Pushes a named event with a JSON payload to the page (e.g. "rec-level").
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

// Runs tasks on worker threads (the write command runs there).
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;
    virtual void post(std::function<void()> task) = 0;
};

} // namespace lumaro
