#include "audio/audio_decode.h"

#include "audio/av_error.h"
#include "audio/av_handles.h"
#include "audio/frame_samples.h"
#include "audio/id3v2_tag.h"
#include "audio/memory_input.h"
#include "audio/packet_decode_pool.h"
#include "audio/pcm16_writer_thread.h"
#include "audio/pcm_convert.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>
#include <thread>

namespace lumaro {

namespace {

// Container detection reads at most this much; an ID3v2 tag in front is skipped first.
constexpr unsigned kProbeBytes = 1 << 20;
// The reserve made from a header's duration never exceeds this many samples per input byte,
// so a header that lies about its length cannot make a tiny input allocate gigabytes.
constexpr std::size_t kReservePerInputByte = 24;

// No single allocation of the decoding library may exceed this: a header that claims a
// chunk of gigabytes then fails at once instead of allocating and clearing it.
constexpr std::size_t kMaxLibraryAllocation = std::size_t{64} << 20;

// More than the decoding library ever keeps in flight with frame threads.
constexpr int kMostPendingBuffers = 64;

constexpr const char* kFormatWhitelist = "wav,flac,ogg,matroska,webm,mov,mp4,m4a,aac";

constexpr std::array kAllowedCodecs = {
    AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_U8,        AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE,
    AV_CODEC_ID_PCM_U16LE, AV_CODEC_ID_PCM_U16BE,     AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
    AV_CODEC_ID_PCM_U24LE, AV_CODEC_ID_PCM_U24BE,     AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
    AV_CODEC_ID_PCM_U32LE, AV_CODEC_ID_PCM_U32BE,     AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
    AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE,     AV_CODEC_ID_PCM_ALAW,  AV_CODEC_ID_PCM_MULAW,
    AV_CODEC_ID_ADPCM_MS,  AV_CODEC_ID_ADPCM_IMA_WAV, AV_CODEC_ID_FLAC,      AV_CODEC_ID_VORBIS,
    AV_CODEC_ID_AAC,
};

const std::string kNoReader = "unsupported feature: core (probe): no suitable format reader found";
const std::string kNoDecoder = "unsupported feature: core (codec):unsupported codec";

// The decoders' names, for the codec context's own whitelist.
const std::string& codec_whitelist() {
    static const std::string list = [] {
        std::string names;
        for (const AVCodecID id : kAllowedCodecs) {
            if (const AVCodec* codec = avcodec_find_decoder(id)) {
                if (!names.empty())
                    names += ',';
                names += codec->name;
            }
        }
        return names;
    }();
    return list;
}

const AVCodec* allowed_decoder(AVCodecID id) {
    if (std::find(kAllowedCodecs.begin(), kAllowedCodecs.end(), id) == kAllowedCodecs.end())
        return nullptr;
    return avcodec_find_decoder(id);
}

void limit_library_allocations() {
    static const bool limited = [] {
        av_max_alloc(kMaxLibraryAllocation);
        return true;
    }();
    (void)limited;
}

// Nothing is ever opened beside the input (external references of a container).
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

std::string source_format_text(AVCodecID id) {
    return std::string(avcodec_get_name(id)) + " (" + std::to_string(static_cast<int>(id)) + ")";
}

// A hint for the sample list's capacity: the track's duration from the header at the rate
// and channel count of the first decoded buffer.
std::size_t expected_samples(const AVStream& stream, int sample_rate, int channels,
                             std::size_t input_bytes, const DecodeLimits& limits) {
    if (stream.duration <= 0 || sample_rate <= 0 || channels <= 0)
        return 0;
    const double seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    const double samples = seconds * sample_rate * channels;
    const double cap =
        static_cast<double>(std::min(limits.max_samples, input_bytes * kReservePerInputByte));
    if (!(samples > 0))
        return 0;
    return static_cast<std::size_t>(std::min(samples, cap));
}

// With `frame_threads`, the library's own frame threads where the codec has them: the
// output is the same, sooner.
Result<av::CodecContext> open_decoder(const AVCodecParameters& par, bool frame_threads) {
    const AVCodec* decoder = allowed_decoder(par.codec_id);
    if (decoder == nullptr)
        return fail("初始化解码器失败: " + kNoDecoder);
    av::CodecContext ctx(avcodec_alloc_context3(decoder));
    if (!ctx)
        return fail("初始化解码器失败: " + av::error_display_text(AVERROR(ENOMEM)));
    int ret = avcodec_parameters_to_context(ctx.get(), &par);
    if (ret >= 0) {
        av::Dictionary options;
        options.set("codec_whitelist", codec_whitelist().c_str());
        options.set("threads", frame_threads ? "auto" : "1");
        if (frame_threads)
            options.set("thread_type", "frame");
        // Skip hints travel as side data instead of trimming the decoder's output.
        options.set("flags2", "+skip_manual");
        ret = avcodec_open2(ctx.get(), decoder, options.get());
    }
    if (ret < 0)
        return fail("初始化解码器失败: " + av::error_display_text(ret));
    return ctx;
}

bool has_frame_threads(AVCodecID id) {
    const AVCodec* decoder = allowed_decoder(id);
    return decoder != nullptr && (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
}

// A pool of single-thread decoders takes the packets in batches, far fewer hand-overs than
// the library's frame threads. FLAC frames decode independently of each other. An AAC-LC
// frame carries over only what the frame before it leaves (the overlap of its transform), so
// each batch's decoder starts two frames early; the noise of noise-substituted bands is drawn
// afresh from there, as noise.
std::optional<av::PacketDecodePool::Mode> pool_mode(AVCodecID id) {
    if (id == AV_CODEC_ID_FLAC)
        return av::PacketDecodePool::Mode{.batch_packets = 16, .lead_in = 0};
    if (id == AV_CODEC_ID_AAC)
        return av::PacketDecodePool::Mode{.batch_packets = 64, .lead_in = 2};
    return std::nullopt;
}

// More decoders than this measured slower here: the caller's thread and the writer's are
// busy too, and what the decoders share (memory, locks) grows with their number.
unsigned pool_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

// AAC packets are decoded in turn until this many have shown LC frames of one plain length:
// the profiles that predict from earlier frames, and spectral band replication with parametric
// stereo (frames of twice the length), carry far more from frame to frame and stay with one
// decoder.
constexpr std::size_t kPacketsBeforePool = 64;

bool is_plain_lc_length(int samples) {
    return samples == 1024 || samples == 960;
}

// Where decoded buffers go: float samples, or 16-bit PCM made buffer by buffer.
class SampleOutput {
  public:
    virtual ~SampleOutput() = default;
    virtual std::size_t samples() const = 0;
    virtual void reserve(std::size_t samples) = 0;
    // May take the frame's buffers over.
    virtual Result<void> append(AVFrame& frame, int channels) = 0;
    // Whether PCM made elsewhere may come instead of buffers, through append_pcm16.
    virtual bool takes_pcm16() const { return false; }
    // `samples` samples of 16-bit PCM with `channels` channels, made from decoded buffers.
    virtual Result<void> append_pcm16(Bytes, std::size_t, int) { return {}; }
    // Once the last buffer is in: everything has arrived where it goes.
    virtual Result<void> finish() { return {}; }
};

class FloatOutput final : public SampleOutput {
  public:
    std::size_t samples() const override { return floats.size(); }
    void reserve(std::size_t samples) override { floats.reserve(samples); }
    Result<void> append(AVFrame& frame, int channels) override {
        av::append_interleaved_f32(frame, channels, floats);
        return {};
    }
    std::vector<float> floats;
};

// Hands each buffer to a writer thread that converts it and feeds the sink; nothing is
// reserved from the header's duration, which may be wrong either way.
class Pcm16Output final : public SampleOutput {
  public:
    explicit Pcm16Output(PcmSink& sink) : sink_(sink) {}
    std::size_t samples() const override { return samples_; }
    void reserve(std::size_t) override {}
    Result<void> append(AVFrame& frame, int channels) override {
        if (frame.nb_samples <= 0 || !av::writes_as_pcm16(frame))
            return {};
        if (!writer_)
            writer_.emplace(sink_, channels);
        samples_ += static_cast<std::size_t>(frame.nb_samples) * channels;
        return writer_->push(frame);
    }
    bool takes_pcm16() const override { return true; }
    Result<void> append_pcm16(Bytes pcm, std::size_t samples, int channels) override {
        if (!writer_)
            writer_.emplace(sink_, channels);
        samples_ += samples;
        return writer_->push_pcm(std::move(pcm));
    }
    Result<void> finish() override { return writer_ ? writer_->finish() : Result<void>(); }

  private:
    PcmSink& sink_;
    std::optional<av::Pcm16WriterThread> writer_;
    std::size_t samples_ = 0;
};

class BytesSink final : public PcmSink {
  public:
    Result<void> append(std::span<const std::uint8_t> pcm) override {
        bytes.insert(bytes.end(), pcm.begin(), pcm.end());
        return {};
    }
    Bytes bytes;
};

struct DecodeFacts {
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::string source_format;
};

class Decode {
  public:
    Decode(const DecodeLimits& limits, SampleOutput& output) : limits_(limits), out_(output) {}

    Result<DecodeFacts> run(Bytes data) {
        limit_library_allocations();
        const std::size_t skip = id3v2_prefix_length(data);
        const std::size_t input_bytes = data.size() - skip;
        av::MemoryInput input(std::move(data), skip);
        if (input.context() == nullptr)
            return fail("无法识别音频格式: " + av::error_display_text(AVERROR(ENOMEM)));

        auto opened = open(input);
        if (!opened)
            return std::move(opened).take_error();
        av::FormatContext format = std::move(*opened);

        const AVStream* stream = nullptr;
        for (unsigned i = 0; i < format->nb_streams && stream == nullptr; ++i) {
            const AVCodecParameters* par = format->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE)
                stream = format->streams[i];
        }
        if (stream == nullptr)
            return fail("文件中没有音频轨");
        facts_.source_format = source_format_text(stream->codecpar->codec_id);

        const AVCodecID codec_id = stream->codecpar->codec_id;
        pool_mode_ = pool_mode(codec_id);
        frame_threads_ = !pool_mode_ && has_frame_threads(codec_id);
        auto codec = open_decoder(*stream->codecpar, frame_threads_);
        if (!codec)
            return std::move(codec).take_error();
        codec_ = std::move(*codec);

        stream_ = stream;
        input_bytes_ = input_bytes;
        if (auto read = read_packets(*format, stream->index, input.context()); !read)
            return std::move(read).take_error();
        if (auto finished = out_.finish(); !finished)
            return std::move(finished).take_error();

        if (sample_rate_ <= 0 || channels_ <= 0 || out_.samples() == 0)
            return fail("解码结果为空：不支持的音频格式或文件损坏");
        facts_.sample_rate = static_cast<std::uint32_t>(sample_rate_);
        facts_.channels = static_cast<std::uint16_t>(channels_);
        facts_.frames = out_.samples() / facts_.channels;
        return std::move(facts_);
    }

  private:
    Result<av::FormatContext> open(av::MemoryInput& input) {
        const AVInputFormat* found = nullptr;
        const int probed =
            av_probe_input_buffer2(input.context(), &found, "", nullptr, 0, kProbeBytes);
        if (probed < 0 || found == nullptr ||
            av_match_list(found->name, kFormatWhitelist, ',') <= 0)
            return fail("无法识别音频格式: " + kNoReader);

        AVFormatContext* raw = avformat_alloc_context();
        if (raw == nullptr)
            return fail("无法识别音频格式: " + av::error_display_text(AVERROR(ENOMEM)));
        raw->pb = input.context();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->io_open = refuse_open;
        av::Dictionary options;
        options.set("format_whitelist", kFormatWhitelist);
        options.set("codec_whitelist", codec_whitelist().c_str());
        // No gapless trimming: an MP4 edit list does not cut the encoder's priming.
        options.set("ignore_editlist", "1");
        // On failure the library frees the context itself.
        const int ret = avformat_open_input(&raw, "", found, options.get());
        if (ret < 0)
            return fail("无法识别音频格式: " + av::error_display_text(ret));
        return av::FormatContext(raw);
    }

    Result<void> read_packets(AVFormatContext& format, int track, AVIOContext* io) {
        av::Packet packet(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet || !frame_)
            return fail("读取音频流失败: " + av::error_display_text(AVERROR(ENOMEM)));
        std::optional<av::PacketDecodePool> pool;
        const AVCodecParameters* par = format.streams[track]->codecpar;
        // Once the first buffer has set the channel count, the decoders make the PCM themselves.
        const auto start_pool = [&] {
            const auto open = [par] { return open_decoder(*par, false); };
            if (out_.takes_pcm16() && have_first_)
                pool.emplace(
                    open, channels_, [this](av::PcmBatch& batch) { return accept(batch); },
                    pool_workers(), *pool_mode_);
            else
                pool.emplace(
                    open, [this](AVFrame& frame) { return accept(frame); }, pool_workers(),
                    *pool_mode_);
        };
        std::deque<av::Packet> recent;
        std::size_t decoded_in_turn = 0;
        while (true) {
            const int ret = av_read_frame(&format, packet.get());
            if (ret < 0) {
                // A reader that fails once the data has run out has met a cut-off file.
                if (av::error_kind(ret) == av::ErrorKind::io || avio_feof(io))
                    break;
                return fail("读取音频流失败: " + av::error_display_text(ret));
            }
            if (packet->stream_index == track && pool) {
                if (auto added = pool->add(*packet); !added)
                    return added;
            } else if (packet->stream_index == track && pool_mode_ && pool_mode_->lead_in == 0) {
                // Packets that decode alone, as the pool will decode them, until the first
                // buffer has come.
                if (av::decode_packet_alone(*codec_, *packet, *frame_)) {
                    auto accepted = accept(*frame_);
                    av_frame_unref(frame_.get());
                    if (!accepted)
                        return accepted;
                }
                if (have_first_)
                    start_pool();
            } else if (packet->stream_index == track) {
                // A packet that does not decode is dropped; the next one gets its chance.
                if (avcodec_send_packet(codec_.get(), packet.get()) >= 0) {
                    if (auto taken = take_frames(); !taken)
                        return taken;
                }
                if (pool_mode_) {
                    av::Packet kept(av_packet_clone(packet.get()));
                    if (!kept)
                        return fail("读取音频流失败: " + av::error_display_text(AVERROR(ENOMEM)));
                    recent.push_back(std::move(kept));
                    if (recent.size() > pool_mode_->lead_in)
                        recent.pop_front();
                    if (++decoded_in_turn == kPacketsBeforePool) {
                        if (!plain_lc_frames_ || codec_->profile != FF_PROFILE_AAC_LOW) {
                            pool_mode_.reset();
                        } else {
                            if (auto drained = drain_decoder(); !drained)
                                return drained;
                            start_pool();
                            for (const av::Packet& before : recent)
                                if (auto followed = pool->follow(*before); !followed)
                                    return followed;
                        }
                    }
                }
            }
            av_packet_unref(packet.get());
        }
        if (pool)
            return pool->finish();
        return drain_decoder();
    }

    Result<void> drain_decoder() {
        if (avcodec_send_packet(codec_.get(), nullptr) >= 0)
            return take_frames();
        return {};
    }

    Result<void> take_frames() {
        // With frame threads a buffer that does not decode shows here, not when its packet
        // was sent: it is dropped and the buffers behind it (at most one per thread) still come.
        int failed_in_a_row = 0;
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                break;
            if (received < 0) {
                if (frame_threads_ && ++failed_in_a_row <= kMostPendingBuffers)
                    continue;
                break;
            }
            failed_in_a_row = 0;
            auto accepted = accept(*frame_);
            av_frame_unref(frame_.get());
            if (!accepted)
                return accepted;
        }
        return {};
    }

    // One decoded buffer, in order: the first one sets the rate and channels.
    Result<void> accept(AVFrame& frame) {
        if (!have_first_) {
            have_first_ = true;
            sample_rate_ = frame.sample_rate;
            first_length_ = frame.nb_samples;
            const int n = frame.ch_layout.nb_channels;
            channels_ = n <= 0xFFFF ? n : 0;
            out_.reserve(
                expected_samples(*stream_, sample_rate_, channels_, input_bytes_, limits_));
        }
        if (auto counted = count(frame.nb_samples, out_.samples()); !counted)
            return std::move(counted).take_error();
        return out_.append(frame, channels_);
    }

    // The buffers of one batch as PCM, in order, as `accept` would have taken them one by one.
    Result<void> accept(av::PcmBatch& batch) {
        std::size_t samples = out_.samples();
        const std::size_t before = samples;
        for (const av::PcmPiece& piece : batch.pieces) {
            auto counted = count(piece.frames, samples);
            if (!counted)
                return std::move(counted).take_error();
            if (piece.converted)
                samples += *counted;
        }
        return out_.append_pcm16(std::move(batch.pcm), samples - before, channels_);
    }

    // The samples a buffer of `frames` frames adds to `so_far`, unless they would pass the limit.
    Result<std::size_t> count(int frames, std::size_t so_far) {
        plain_lc_frames_ =
            plain_lc_frames_ && is_plain_lc_length(frames) && frames == first_length_;
        const std::size_t adding = static_cast<std::size_t>(std::max(frames, 0)) * channels_;
        if (adding > limits_.max_samples - so_far)
            return fail("读取音频流失败: limit reached: decoded audio exceeds " +
                        std::to_string(limits_.max_samples) + " samples");
        return adding;
    }

    const DecodeLimits& limits_;
    SampleOutput& out_;
    const AVStream* stream_ = nullptr;
    std::size_t input_bytes_ = 0;
    DecodeFacts facts_;
    av::CodecContext codec_;
    av::Frame frame_;
    bool have_first_ = false;
    bool frame_threads_ = false;
    std::optional<av::PacketDecodePool::Mode> pool_mode_;
    bool plain_lc_frames_ = true;
    int first_length_ = 0;
    int sample_rate_ = 0;
    int channels_ = 0;
};

// The checks made before the input reaches the decoding library.
std::optional<Error> refuse_input(const Bytes& data, const DecodeLimits& limits) {
    if (data.empty())
        return fail("音频数据为空");
    if (data.size() > limits.max_input_bytes)
        return fail("音频数据过大: 超过 " + std::to_string(limits.max_input_bytes) + " 字节");
    return std::nullopt;
}

} // namespace

Result<DecodedAudio> decode_to_f32(Bytes data, const DecodeLimits& limits) {
    if (auto refused = refuse_input(data, limits))
        return std::move(*refused);
    FloatOutput out;
    auto facts = Decode(limits, out).run(std::move(data));
    if (!facts)
        return std::move(facts).take_error();
    return DecodedAudio{std::move(out.floats), facts->frames, facts->sample_rate, facts->channels,
                        std::move(facts->source_format)};
}

Result<PcmFormat> decode_pcm16_to(Bytes data, PcmSink& sink, const DecodeLimits& limits) {
    if (auto refused = refuse_input(data, limits))
        return std::move(*refused);
    Pcm16Output out(sink);
    auto facts = Decode(limits, out).run(std::move(data));
    if (!facts)
        return std::move(facts).take_error();
    return PcmFormat{facts->frames, facts->sample_rate, facts->channels,
                     std::move(facts->source_format)};
}

Result<DecodedPcm16> decode_to_pcm16(Bytes data, const DecodeLimits& limits) {
    BytesSink sink;
    auto format = decode_pcm16_to(std::move(data), sink, limits);
    if (!format)
        return std::move(format).take_error();
    DecodedPcm16 decoded;
    static_cast<PcmFormat&>(decoded) = std::move(*format);
    decoded.pcm = std::move(sink.bytes);
    return decoded;
}

} // namespace lumaro
