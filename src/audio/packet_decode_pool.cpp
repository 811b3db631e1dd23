#include "audio/packet_decode_pool.h"

#include "audio/av_error.h"

namespace lumaro::av {

namespace {

constexpr std::size_t kBatchPackets = 16;
constexpr std::size_t kBatchesPerWorker = 2;

// What one decoder makes of a batch: one buffer per packet at most, the rest of the packet
// dropped, as the library's frame threads do (a packet the parser grew over a damaged frame
// would otherwise give more); a packet that does not decode is dropped.
void decode_batch(AVCodecContext& codec, std::vector<Packet>& packets, std::vector<Frame>& frames) {
    for (Packet& packet : packets) {
        if (avcodec_send_packet(&codec, packet.get()) >= 0) {
            Frame frame(av_frame_alloc());
            if (frame && avcodec_receive_frame(&codec, frame.get()) >= 0)
                frames.push_back(std::move(frame));
            avcodec_flush_buffers(&codec);
        }
        packet.reset();
    }
}

} // namespace

PacketDecodePool::PacketDecodePool(OpenDecoder open, TakeFrame take, unsigned workers)
    : open_(std::move(open)), take_(std::move(take)) {
    for (unsigned i = 0; i < std::max(workers, 1u); ++i)
        workers_.emplace_back([this] { run(); });
}

PacketDecodePool::~PacketDecodePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

Result<void> PacketDecodePool::add(AVPacket& packet) {
    if (!filling_)
        filling_ = std::make_unique<Batch>();
    Packet taken(av_packet_alloc());
    if (!taken)
        return fail("读取音频流失败: " + error_display_text(AVERROR(ENOMEM)));
    av_packet_move_ref(taken.get(), &packet);
    filling_->packets.push_back(std::move(taken));
    if (filling_->packets.size() < kBatchPackets)
        return {};
    return submit();
}

Result<void> PacketDecodePool::finish() {
    if (filling_)
        if (auto submitted = submit(); !submitted)
            return submitted;
    return take_ready(true);
}

Result<void> PacketDecodePool::submit() {
    const std::size_t most = kBatchesPerWorker * workers_.size();
    for (;;) {
        if (auto taken = take_ready(false); !taken)
            return taken;
        std::unique_lock lock(mutex_);
        if (error_)
            return *error_;
        if (in_order_.size() < most) {
            waiting_.push_back(filling_.get());
            in_order_.push_back(std::move(filling_));
            lock.unlock();
            changed_.notify_all();
            return {};
        }
        changed_.wait(lock, [&] { return error_ || in_order_.front()->done; });
    }
}

Result<void> PacketDecodePool::take_ready(bool wait_all) {
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            if (wait_all)
                changed_.wait(
                    lock, [&] { return error_ || in_order_.empty() || in_order_.front()->done; });
            if (error_)
                return *error_;
            if (in_order_.empty() || !in_order_.front()->done)
                return {};
            batch = std::move(in_order_.front());
            in_order_.pop_front();
        }
        changed_.notify_all();
        for (Frame& frame : batch->frames)
            if (auto taken = take_(*frame); !taken)
                return taken;
    }
}

void PacketDecodePool::run() {
    auto codec = open_();
    if (!codec) {
        {
            std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::move(codec).take_error();
        }
        changed_.notify_all();
        return;
    }
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            batch = waiting_.front();
            waiting_.pop_front();
        }
        decode_batch(**codec, batch->packets, batch->frames);
        {
            std::lock_guard lock(mutex_);
            batch->done = true;
        }
        changed_.notify_all();
    }
}

} // namespace lumaro::av
