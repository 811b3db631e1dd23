#pragma once

#include <cstdint>
#include <string>

#include "settings.h"

namespace cloud {

enum class BodyKind { Json, Image, Upload };

// How large a route's body may be, and what a larger one is told.
struct BodyRule {
    BodyKind kind = BodyKind::Json;
    std::int64_t max_bytes = 0;
    std::string too_large;
};

BodyRule body_rule(const Settings& settings, const std::string& path);

} // namespace cloud
