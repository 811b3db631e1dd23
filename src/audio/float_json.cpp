#include "audio/float_json.h"

#include <charconv>
#include <cmath>
#include <string>

namespace lumaro {

Json float_json(float value) {
    if (!std::isfinite(value))
        return nullptr;
    // The shortest text of the float, read as a double: that double's own shortest text is
    // the same digits, which is what the JSON writer prints.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double widened = 0;
    std::from_chars(text, written.ptr, widened);
    return widened;
}

Json float_json_array(std::span<const float> values) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(values.size());
    for (const float v : values)
        out.push_back(float_json(v));
    return out;
}

} // namespace lumaro
