/*
 * Spreads packet decoding over threads while the caller still gets results in input order. The
 * caller gathers packets into a batch, queues it for the next worker in turn and keeps ownership
 * in one ordered list. Workers mark batches done, and the caller takes finished ones from the
 * front of that list, while adding more or in the final wait. One mutex guards the queues, the
 * done flags, the first error and the stop flag; decoding and the caller's callbacks run outside
 * it. Packets needed as lead-in must be passed on before the first batch is begun.
 */
#include "audio/packet_decode_pool.h"

#include "audio/av_error.h"
#include "audio/frame_samples.h"

namespace lumaro::av {

namespace {

// Counts batches that are finished but not yet taken as well, so a slow caller also limits memory:
// four workers allow eight batches.
constexpr std::size_t kBatchesPerWorker = 2;

// Every buffer of each packet, as one decoder fed packet by packet gives them; a packet that
// does not decode is dropped.
template <class Take>
void decode_in_turn(AVCodecContext& codec, const std::vector<Packet>& packets, Frame& frame,
                    Take&& take) {
    for (const Packet& packet : packets) {
        if (avcodec_send_packet(&codec, packet.get()) >= 0) {
            for (;;) {
                // The callback may have moved the frame away; otherwise the same one is used
                // again.
                if (!frame)
                    frame.reset(av_frame_alloc());
                // Any negative result ends this packet, be it a real error or just the decoder
                // asking for more input.
                if (!frame || avcodec_receive_frame(&codec, frame.get()) < 0)
                    break;
                take(frame);
            }
        }
    }
}

} // namespace

// One buffer per packet at most, the rest of the packet dropped, as the library's frame threads
// do (a packet the parser grew over a damaged frame would otherwise give more).
bool decode_packet_alone(AVCodecContext& codec, const AVPacket& packet, AVFrame& frame) {
    if (avcodec_send_packet(&codec, &packet) < 0)
        return false;
    const bool received = avcodec_receive_frame(&codec, &frame) >= 0;
    // Resets even when no buffer came, so nothing of this packet reaches the next one.
    avcodec_flush_buffers(&codec);
    return received;
}

PacketDecodePool::PacketDecodePool(OpenDecoder open, TakeFrame take, unsigned workers, Mode mode)
    : open_(std::move(open)), take_(std::move(take)), mode_(mode), waiting_(std::max(workers, 1u)) {
    start(workers);
}

PacketDecodePool::PacketDecodePool(OpenDecoder open, int channels, TakePcm take, unsigned workers,
                                   Mode mode)
    : open_(std::move(open)), take_pcm_(std::move(take)), pcm_channels_(channels), mode_(mode),
      waiting_(std::max(workers, 1u)) {
    start(workers);
}

void PacketDecodePool::start(unsigned workers) {
    // The list of worker slots has its full size before the first thread starts and is never
    // resized, so references into it stay valid.
    for (unsigned i = 0; i < std::max(workers, 1u); ++i)
        workers_.emplace_back([this, i] { run(i); });
}

PacketDecodePool::~PacketDecodePool() {
    {
        // The flag is set under the mutex so that a worker cannot miss it between checking its
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (Worker& worker : waiting_)
        worker.wake.notify_one();
    for (std::thread& worker : workers_)
        worker.join();
}

Result<void> PacketDecodePool::follow(const AVPacket& packet) {
    if (mode_.lead_in == 0)
        return {};
    Packet kept(av_packet_clone(&packet));
    if (!kept)
        return fail("读取音频流失败: " + error_display_text(AVERROR(ENOMEM)));
    // Keeps just the newest packets: with a lead-in of 2, following packets 5, 6 and 7 leaves 6
    // and 7.
    recent_.push_back(std::move(kept));
    if (recent_.size() > mode_.lead_in)
        recent_.pop_front();
    return {};
}

Result<void> PacketDecodePool::add(AVPacket& packet) {
    // The lead-in is moved into the batch when its first packet arrives, so packets followed after
    // that count for the next batch.
    if (!filling_) {
        filling_ = std::make_unique<Batch>();
        filling_->lead_in.assign(std::make_move_iterator(recent_.begin()),
                                 std::make_move_iterator(recent_.end()));
        recent_.clear();
    }
    Packet taken(av_packet_alloc());
    if (!taken)
        return fail("读取音频流失败: " + error_display_text(AVERROR(ENOMEM)));
    av_packet_move_ref(taken.get(), &packet);
    filling_->packets.push_back(std::move(taken));
    if (filling_->packets.size() < mode_.batch_packets)
        return {};
    // The next batch's lead-in: the last packets of this one.
    const auto& packets = filling_->packets;
    // With 16 packets and a lead-in of 2 this follows packets 14 and 15. It must run before the
    // batch is submitted, which hands over ownership and lets a worker use the packets. Clones are
    // kept because this batch still needs its own.
    for (std::size_t i = packets.size() - std::min(packets.size(), mode_.lead_in);
         i < packets.size(); ++i)
        if (auto followed = follow(*packets[i]); !followed)
            return followed;
    return submit();
}

Result<void> PacketDecodePool::finish() {
    // The last batch may be shorter than the others.
    if (filling_)
        if (auto submitted = submit(); !submitted)
            return submitted;
    return take_ready(true);
}

Result<void> PacketDecodePool::submit() {
    const std::size_t most = kBatchesPerWorker * workers_.size();
    for (;;) {
        // Finished batches are handed on before each try, which frees places in the list and keeps
        // results flowing while packets are still being added.
        if (auto taken = take_ready(false); !taken)
            return taken;
        std::unique_lock lock(mutex_);
        if (error_)
            return *error_;
        if (in_order_.size() < most) {
            // The worker gets a plain pointer while the ordered list takes ownership. Both happen
            // under one lock, so a worker never sees a batch that is missing from the list.
            Worker& worker = waiting_[next_worker_];
            worker.waiting.push_back(filling_.get());
            next_worker_ = (next_worker_ + 1) % waiting_.size();
            in_order_.push_back(std::move(filling_));
            lock.unlock();
            worker.wake.notify_one();
            return {};
        }
        // The list is full here and its limit is at least two, so there is a front batch to look
        // at. Once that is done, the loop takes it and tries again.
        front_done_.wait(lock, [&] { return error_ || in_order_.front()->done; });
    }
}

Result<void> PacketDecodePool::take_ready(bool wait_all) {
    for (;;) {
        std::unique_ptr<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            if (wait_all)
                front_done_.wait(
                    lock, [&] { return error_ || in_order_.empty() || in_order_.front()->done; });
            // An error wins over finished batches, and it stays set, so later calls report it too.
            if (error_)
                return *error_;
            if (in_order_.empty() || !in_order_.front()->done)
                return {};
            // The batch leaves the list under the lock, but its callback runs after the lock is
            // released, so workers can go on meanwhile.
            batch = std::move(in_order_.front());
            in_order_.pop_front();
        }
        if (take_pcm_) {
            if (auto taken = take_pcm_(batch->pcm); !taken)
                return taken;
            continue;
        }
        for (Frame& frame : batch->frames)
            if (auto taken = take_(*frame); !taken)
                return taken;
    }
}

// Each thread opens its own decoder here, so opening runs in parallel and a failure surfaces in
// the caller's next submit or take_ready.
void PacketDecodePool::run(std::size_t worker) {
    auto codec = open_();
    if (!codec) {
        {
            std::lock_guard lock(mutex_);
            // Only the first failure is kept when several workers cannot open a decoder.
            if (!error_)
                error_ = std::move(codec).take_error();
        }
        front_done_.notify_one();
        return;
    }
    Worker& me = waiting_[worker];
    std::deque<Batch*>& mine = me.waiting;
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock lock(mutex_);
            me.wake.wait(lock, [&] { return stopping_ || !mine.empty(); });
            // Stopping comes before queued work, so batches not yet begun are dropped.
            if (stopping_)
                return;
            batch = mine.front();
            mine.pop_front();
        }
        if (take_pcm_)
            decode(**codec, *batch, [&](Frame& frame) {
                // The PCM is made at once and the samples are released, but the frame itself stays
                // for the decoder's next buffer.
                make_pcm(*frame, batch->packets.size(), batch->pcm);
                av_frame_unref(frame.get());
            });
        else
            decode(**codec, *batch,
                   [&](Frame& frame) { batch->frames.push_back(std::move(frame)); });
        bool front = false;
        {
            std::lock_guard lock(mutex_);
            batch->done = true;
            // The list cannot be empty here, as this batch stays in it until marked done. The
            // comparison needs the lock, because the caller may free the batch as soon as the lock
            // is released.
            front = in_order_.front().get() == batch;
        }
        // The caller takes batches in order, so only the oldest one's end can let it go on.
        if (front)
            front_done_.notify_one();
    }
}

template <class Take>
void PacketDecodePool::decode(AVCodecContext& codec, Batch& batch, Take&& take) {
    Frame frame;
    // No lead-in means independent packets, each decoded from a reset decoder. A new frame is
    // needed only after the callback has taken the last one.
    if (mode_.lead_in == 0) {
        for (const Packet& packet : batch.packets) {
            if (!frame)
                frame.reset(av_frame_alloc());
            if (frame && decode_packet_alone(codec, *packet, *frame))
                take(frame);
        }
        return;
    }
    // This worker's previous batch was not the one just before in the input, so its state is
    // cleared and then rebuilt from the lead-in, whose buffers are thrown away.
    avcodec_flush_buffers(&codec);
    decode_in_turn(codec, batch.lead_in, frame, [](Frame& f) { av_frame_unref(f.get()); });
    decode_in_turn(codec, batch.packets, frame, take);
}

void PacketDecodePool::make_pcm(const AVFrame& frame, std::size_t packets, PcmBatch& into) const {
    const bool converts = frame.nb_samples > 0 && writes_as_pcm16(frame);
    // A piece is recorded even when nothing converts, so the receiver still sees each buffer's
    // frame count in order.
    into.pieces.push_back({frame.nb_samples, converts});
    if (!converts)
        return;
    // 1024 frames in stereo take 1024 * 2 * 2 = 4096 bytes.
    const std::size_t bytes = static_cast<std::size_t>(frame.nb_samples) * pcm_channels_ * 2;
    // Room for a buffer of this length from every packet, the usual count, in one allocation.
    if (into.pcm.capacity() == 0)
        into.pcm.reserve(bytes * packets);
    // The write address is worked out after the resize, since a buffer longer than the first can
    // make the storage move.
    const std::size_t at = into.pcm.size();
    into.pcm.resize(at + bytes);
    write_interleaved_pcm16(frame, pcm_channels_, into.pcm.data() + at);
}

} // namespace lumaro::av
