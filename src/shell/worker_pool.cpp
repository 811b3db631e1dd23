/*
 * Runs posted tasks on a fixed set of threads sharing one mutex-guarded queue; shutting down sets
 * a flag, wakes the threads and joins them.
 */
#include "shell/worker_pool.h"

#include <pthread.h>

namespace lumaro::shell {

WorkerPool::WorkerPool(unsigned threads, const char* thread_name, Queued at_shutdown)
    : at_shutdown_(at_shutdown) {
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { loop(); });
        pthread_setname_np(threads_.back().native_handle(), thread_name);
    }
}

WorkerPool::~WorkerPool() {
    shut_down();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::shut_down() {
    // Declared outside the lock so that dropped tasks are destroyed unlocked: a captured object's
    // destructor may then call post() without deadlocking.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (at_shutdown_ == Queued::drop)
            dropped.swap(tasks_);
    }
    wake_.notify_all();
    // A second call, such as the destructor's, finds nothing left to join.
    for (auto& t : threads_)
        if (t.joinable())
            t.join();
}

void WorkerPool::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // An empty queue here means stopping; with Queued::finish the threads drain what is
            // left first.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace lumaro::shell
