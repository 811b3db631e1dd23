#pragma once

#include "audio/av_handles.h"
#include "support/command.h"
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

// Sends one packet and takes at most one buffer from it, the rest of the packet dropped, then
// resets the decoder: how the pool decodes packets that decode independently of each other.
// False when no buffer came; `frame` holds the buffer otherwise.
bool decode_packet_alone(AVCodecContext& codec, const AVPacket& packet, AVFrame& frame);

// One decoded buffer of a batch whose 16-bit PCM a worker made: its frame count, and whether its
// sample format converts (a buffer that does not adds no PCM).
struct PcmPiece {
    int frames = 0;
    bool converted = false;
};

// A batch as 16-bit PCM: its buffers in order, and the PCM of those that converted, one after
// the other.
struct PcmBatch {
    std::vector<PcmPiece> pieces;
    Bytes pcm;
};

// Decodes packets on several threads, each with a decoder of its own. Packets go over in
// batches (one wake-up per batch) and their buffers come back in input order on the calling
// thread. A bounded number of batches is in flight.
class PacketDecodePool {
  public:
    using OpenDecoder = std::function<Result<CodecContext>()>;
    // Called on the pool's caller for each decoded buffer, in order; a failure ends the decode.
    using TakeFrame = std::function<Result<void>(AVFrame&)>;
    // Called on the pool's caller for each batch made into PCM, in order; may take the PCM over.
    using TakePcm = std::function<Result<void>(PcmBatch&)>;

    // How a batch is decoded. Without a lead-in, for codecs whose packets decode independently
    // of each other, every packet starts from a fresh decoder state and gives one buffer at
    // most. With one, for codecs whose packet carries over only what the packets just before it
    // leave, a batch's decoder first decodes that many packets before it, dropping their
    // buffers, then the batch packet after packet.
    struct Mode {
        std::size_t batch_packets = 16;
        std::size_t lead_in = 0;
    };

    PacketDecodePool(OpenDecoder open, TakeFrame take, unsigned workers, Mode mode);
    // The workers make each buffer into 16-bit PCM of `channels` channels themselves (as
    // write_interleaved_pcm16 does), while it is still in their caches, and free it there.
    PacketDecodePool(OpenDecoder open, int channels, TakePcm take, unsigned workers, Mode mode);
    // Stops at once, dropping what is still in flight.
    ~PacketDecodePool();
    PacketDecodePool(const PacketDecodePool&) = delete;
    PacketDecodePool& operator=(const PacketDecodePool&) = delete;

    // Takes the packet's data over, leaving it blank.
    Result<void> add(AVPacket& packet);
    // A packet decoded before the pool started, which the first batch's lead-in needs.
    Result<void> follow(const AVPacket& packet);
    // Waits for every packet added and hands on the rest of the buffers.
    Result<void> finish();

  private:
    // The caller frees a batch's packets when it takes the batch: on the thread that allocated
    // them, which the allocator serves far faster than a free from another thread.
    struct Batch {
        std::vector<Packet> lead_in;
        std::vector<Packet> packets;
        std::vector<Frame> frames;
        PcmBatch pcm;
        bool done = false;
    };
    void start(unsigned workers);
    // Decodes a batch, handing each buffer to `take`, which may take it over.
    template <class Take> void decode(AVCodecContext& codec, Batch& batch, Take&& take);
    // Appends the buffer's PCM to a batch of `packets` packets.
    void make_pcm(const AVFrame& frame, std::size_t packets, PcmBatch& into) const;
    Result<void> submit();
    // Hands on the finished batches at the front; with `wait_all`, every batch.
    Result<void> take_ready(bool wait_all);
    void run(std::size_t worker);

    OpenDecoder open_;
    TakeFrame take_;
    TakePcm take_pcm_;
    int pcm_channels_ = 0;
    Mode mode_;
    std::deque<Packet> recent_; // the last packets added, for the next batch's lead-in
    std::unique_ptr<Batch> filling_;
    // Each thread sleeps on a wake-up of its own, so a hand-over wakes only the thread it is for.
    struct Worker {
        std::deque<Batch*> waiting;
        std::condition_variable wake;
    };
    std::mutex mutex_;
    std::condition_variable front_done_; // the caller's: the oldest batch is done, or an error
    std::deque<std::unique_ptr<Batch>> in_order_; // submitted, oldest first
    // Batches not yet taken, per worker: batches go round the workers in turn, so which
    // decoder decodes a batch, after which others, is the same in every run.
    std::vector<Worker> waiting_;
    std::size_t next_worker_ = 0;
    std::optional<Error> error_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace lumaro::av
