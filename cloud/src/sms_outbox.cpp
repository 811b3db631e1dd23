/*
 * Keeps sent codes as one JSON object per line, oldest first. Delivery appends a line, lookup
 * scans the file for a phone's last entry, and forgetting rewrites the file without that phone.
 * Appends and rewrites share a mutex.
 */
#include "sms_outbox.h"

#include "json.h"
#include <fstream>

#include "private_files.h"

namespace cloud {

bool SmsOutbox::deliver(const std::string& phone, const std::string& code,
                        std::int64_t expires_at_ms, std::string& error) const {
    const Json line = {{"phone", phone}, {"code", code}, {"expires_at", expires_at_ms}};
    std::lock_guard lock(mutex_);
    return append_private_line(file_, line.dump(), error);
}

bool SmsOutbox::forget(const std::string& phone, std::string& error) const {
    std::lock_guard lock(mutex_);
    std::ifstream in(file_);
    if (!in) {
        // With no file to open there is nothing to remove, so this counts as success.
        return true;
    }
    std::string kept;
    std::string line;
    while (std::getline(in, line)) {
        const auto entry = Json::parse(line, nullptr, false);
        // Lines that do not parse as objects are kept.
        if (!entry.is_object() || entry.value("phone", "") != phone) {
            kept += line + "\n";
        }
    }
    return write_private_file(file_, kept, error);
}

std::optional<std::string> SmsOutbox::latest_code(const std::string& phone,
                                                  std::int64_t now_ms) const {
    std::ifstream in(file_);
    std::optional<std::string> latest;
    std::string line;
    while (std::getline(in, line)) {
        const auto entry = Json::parse(line, nullptr, false);
        if (!entry.is_object() || entry.value("phone", "") != phone) {
            continue;
        }
        if (entry.value("expires_at", std::int64_t{0}) > now_ms) {
            latest = entry.value("code", "");
        } else {
            // A later expired line cancels an earlier valid one: at time 1000, expiries 2000 then
            // 900 give no code.
            latest.reset();
        }
    }
    return latest;
}

} // namespace cloud
