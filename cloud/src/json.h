#pragma once

#include <nlohmann/json.hpp>

namespace cloud {

// Members keep their insertion order, so counts list record kinds in the page's order.
using Json = nlohmann::ordered_json;

} // namespace cloud
