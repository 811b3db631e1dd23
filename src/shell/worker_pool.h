#pragma once

#include "support/services.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumaro::shell {

// A few threads for work that may run side by side (file writes, serving files).
class WorkerPool final : public TaskRunner {
  public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task) override;
    // Runs every queued task to its end (a write is never cut short), then joins.
    void shut_down();

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace lumaro::shell
