/*
 * Ties the lifetime of FFmpeg objects to C++ scopes, so that an early return on an error path
 * frees them too. The free functions take the address of a pointer to reset it; here that is the
 * deleter's own copy, and unique_ptr does not call a deleter for null.
 */
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

namespace lumaro::av {

// Owning handles for the decoding library's objects.
struct FormatCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecFreer {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using FormatContext = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;

// An option dictionary that frees itself; `get()` gives the slot the library fills in.
class Dictionary {
  public:
    Dictionary() = default;
    // A copy would share the pointer and free it twice. Declaring this also rules out moves.
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&dict_); }

    // Flags of 0 replace an earlier value of the same key.
    void set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    AVDictionary** get() { return &dict_; }

  private:
    AVDictionary* dict_ = nullptr;
};

} // namespace lumaro::av
