/*
 * Carries items from the pushing thread to one worker through a bounded queue of batches; the
 * worker turns frames into interleaved PCM and appends it to the sink in push order. pending_
 * belongs to the pushing side and scratch_ to the worker, so neither needs the mutex, while
 * queue_, error_ and the two flags are shared under it. changed_ serves both directions: room for
 * the producer, work or an end for the worker.
 */
#include "audio/pcm16_writer_thread.h"

#include "audio/frame_samples.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace lumaro::av {

namespace {

constexpr std::size_t kBatchFrames = 16;
constexpr std::size_t kMostWaitingBatches = 4;

} // namespace

// worker_ is the last member declared, so the mutex, queue and flags exist before run() can touch
// them.
Pcm16WriterThread::Pcm16WriterThread(PcmSink& sink, int channels)
    : sink_(sink), channels_(channels), worker_([this] { run(); }) {
    pending_.reserve(kBatchFrames);
}

Pcm16WriterThread::~Pcm16WriterThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        closed_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

Result<void> Pcm16WriterThread::push(AVFrame& frame) {
    Frame taken(av_frame_alloc());
    if (!taken)
        return fail("读取音频流失败: out of memory");
    av_frame_move_ref(taken.get(), &frame);
    pending_.push_back({std::move(taken), {}});
    if (pending_.size() < kBatchFrames)
        return {};
    return hand_over(false);
}

Result<void> Pcm16WriterThread::push_pcm(Bytes pcm) {
    // Placed behind any frames still pending, so both kinds of item keep their order.
    pending_.push_back({nullptr, std::move(pcm)});
    return hand_over(false);
}

Result<void> Pcm16WriterThread::finish() {
    auto handed = hand_over(true);
    // This can't hang after a failed hand-over: error_ is set only by a worker that is about to
    // return.
    if (worker_.joinable())
        worker_.join();
    if (!handed)
        return handed;
    std::lock_guard lock(mutex_);
    if (error_)
        return *error_;
    return {};
}

Result<void> Pcm16WriterThread::hand_over(bool last) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return error_ || queue_.size() < kMostWaitingBatches; });
    if (error_)
        return *error_;
    if (!pending_.empty()) {
        queue_.push_back(std::move(pending_));
        pending_ = Batch();
        pending_.reserve(kBatchFrames);
    }
    closed_ = closed_ || last;
    lock.unlock();
    changed_.notify_all();
    return {};
}

void Pcm16WriterThread::run() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || closed_ || !queue_.empty(); });
            // A closed queue is still drained batch by batch; only stopping_ drops what waits.
            if (stopping_ || queue_.empty())
                return;
            batch = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        for (const Item& item : batch) {
            if (auto written = write(item); !written) {
                {
                    std::lock_guard lock(mutex_);
                    error_ = std::move(written).take_error();
                }
                changed_.notify_all();
                return;
            }
        }
    }
}

Result<void> Pcm16WriterThread::write(const Item& item) {
    if (!item.frame)
        return item.pcm.empty() ? Result<void>() : sink_.append(item.pcm);
    const AVFrame& frame = *item.frame;
    if (frame.nb_samples <= 0)
        return {};
    // 1024 samples in 2 channels take 4096 bytes.
    const std::size_t bytes = static_cast<std::size_t>(frame.nb_samples) * channels_ * 2;
    if (scratch_.size() < bytes)
        scratch_.resize(bytes);
    // A format no allowed decoder produces adds nothing, as in the single-thread path.
    if (!write_interleaved_pcm16(frame, channels_, scratch_.data()))
        return {};
    // scratch_ never shrinks, so the span is cut to this frame's bytes.
    return sink_.append(std::span(scratch_.data(), bytes));
}

} // namespace lumaro::av
