#pragma once

#include "support/services.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumaro::shell {

// Threads that take tasks in the order they were posted: several for work that may run side by
// side (file writes, serving files), one for the commands, which run one at a time.
class WorkerPool final : public TaskRunner {
  public:
    // What shutting down does with tasks not yet started.
    enum class Queued { finish, drop };

    WorkerPool(unsigned threads, const char* thread_name, Queued at_shutdown);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task) override;
    // Lets running tasks end, finishes or drops the queued ones as chosen, then joins.
    void shut_down();

  private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    Queued at_shutdown_;
    std::vector<std::thread> threads_;
};

} // namespace lumaro::shell
