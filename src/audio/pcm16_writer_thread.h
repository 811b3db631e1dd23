#pragma once

#include "audio/av_handles.h"
#include "audio/pcm_sink.h"
#include "support/command.h"
#include "support/result.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumaro::av {

// Makes decoded buffers into 16-bit PCM and hands it to a sink on a thread of its own, so
// that conversion and file writes run beside the decoding instead of after each buffer.
// The buffers go over in batches: one wake-up per batch, not per buffer. At most a few
// batches wait, so memory stays bounded whatever the length of the input.
class Pcm16WriterThread {
  public:
    Pcm16WriterThread(PcmSink& sink, int channels);
    // Stops at once, dropping what still waits; the sink keeps what reached it.
    ~Pcm16WriterThread();
    Pcm16WriterThread(const Pcm16WriterThread&) = delete;
    Pcm16WriterThread& operator=(const Pcm16WriterThread&) = delete;

    // Takes the frame's buffers over, leaving it blank. Fails with the sink's error once the
    // sink has failed; nothing more is written then.
    Result<void> push(AVFrame& frame);
    // PCM made elsewhere, handed on at once.
    Result<void> push_pcm(Bytes pcm);
    // Waits until everything pushed has reached the sink; the sink's error if it failed.
    Result<void> finish();

  private:
    // A buffer to convert, or PCM made already.
    struct Item {
        Frame frame;
        Bytes pcm;
    };
    using Batch = std::vector<Item>;
    void run();
    Result<void> write(const Item& item);
    Result<void> hand_over(bool last);

    PcmSink& sink_;
    const int channels_;
    Batch pending_;
    Bytes scratch_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    std::optional<Error> error_;
    bool closed_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace lumaro::av
