#pragma once

#include "audio/av_handles.h"
#include "support/result.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumaro::av {

// Decodes packets on several threads, each with a decoder of its own, for codecs whose
// packets decode independently of each other. Packets go over in batches (one wake-up per
// batch) and their buffers come back in input order on the calling thread, so the result
// is that of one decoder fed packet by packet. A bounded number of batches is in flight.
class PacketDecodePool {
  public:
    using OpenDecoder = std::function<Result<CodecContext>()>;
    // Called on the pool's caller for each decoded buffer, in order; a failure ends the decode.
    using TakeFrame = std::function<Result<void>(AVFrame&)>;

    PacketDecodePool(OpenDecoder open, TakeFrame take, unsigned workers);
    // Stops at once, dropping what is still in flight.
    ~PacketDecodePool();
    PacketDecodePool(const PacketDecodePool&) = delete;
    PacketDecodePool& operator=(const PacketDecodePool&) = delete;

    // Takes the packet's data over, leaving it blank.
    Result<void> add(AVPacket& packet);
    // Waits for every packet added and hands on the rest of the buffers.
    Result<void> finish();

  private:
    struct Batch {
        std::vector<Packet> packets;
        std::vector<Frame> frames;
        bool done = false;
    };
    Result<void> submit();
    // Hands on the finished batches at the front; with `wait_all`, every batch.
    Result<void> take_ready(bool wait_all);
    void run();

    OpenDecoder open_;
    TakeFrame take_;
    std::unique_ptr<Batch> filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> in_order_; // submitted, oldest first
    std::deque<Batch*> waiting_;                  // not yet taken by a worker
    std::optional<Error> error_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace lumaro::av
