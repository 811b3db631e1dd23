#pragma once

#include <chrono>
#include <functional>

namespace cloud_test {

// Asks `done` every `every` until it holds or `limit` passes; whether it held at the last ask.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

} // namespace cloud_test
