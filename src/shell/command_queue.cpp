/*
 * Tasks posted from any thread pass through one mutex-guarded deque to a single worker, which
 * takes the front task and runs it with the lock released. A stop flag makes later posts do
 * nothing and the worker return before it takes another task.
 */
#include "shell/command_queue.h"

#include <pthread.h>

namespace lumaro::shell {

// `thread_` is the last member declared, so the mutex, the deque and the flag exist before loop()
// touches them.
CommandQueue::CommandQueue() : thread_([this] { loop(); }) {
    pthread_setname_np(thread_.native_handle(), "lumaro-commands");
}

CommandQueue::~CommandQueue() {
    shut_down();
}

void CommandQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void CommandQueue::shut_down() {
    // Declared outside the lock's scope: the dropped tasks are destroyed after the join with the
    // mutex free, so a destructor among their captures may call post() without deadlock.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CommandQueue::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace lumaro::shell
