#include "shell/request_body.h"

#include <algorithm>

namespace lumaro::shell {

Bytes read_request_body(GInputStream* stream, std::optional<std::size_t> stated_length) {
    constexpr std::size_t kMostSizedAhead = std::size_t{512} << 20;
    constexpr std::size_t kLeastStep = std::size_t{1} << 20;
    Bytes body;
    std::size_t step = 1 + std::min(stated_length.value_or(0), kMostSizedAhead);
    for (;;) {
        const std::size_t used = body.size();
        body.resize(used + step);
        gsize got = 0;
        const gboolean ok =
            g_input_stream_read_all(stream, body.data() + used, step, &got, nullptr, nullptr);
        body.resize(used + got);
        if (!ok || got < step)
            break;
        step = std::max(kLeastStep, body.size());
    }
    // A body shorter than it claimed gives back what was sized ahead for it, so a false
    // length cannot pin memory for as long as the command runs.
    if (body.capacity() - body.size() > kLeastStep)
        body.shrink_to_fit();
    return body;
}

} // namespace lumaro::shell
