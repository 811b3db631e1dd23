#pragma once

#include <filesystem>

#include "ai_call_slots.h"
#include "clock.h"
#include "media_store.h"
#include "server_key.h"
#include "settings.h"
#include "sms_outbox.h"
#include "space_reserve.h"
#include "storage.h"

namespace cloud {

// What every handler may use; built once by the serve command.
struct AppContext {
    const Settings& settings;
    Storage& storage;
    const Clock& clock;
    const ServerKey& key;
    std::filesystem::path data_dir;
    SmsOutbox outbox;
    MediaStore media;
    std::filesystem::path files_dir;
    std::filesystem::path archives_dir;
    AiCallSlots& ai_slots;
    SpaceReserve& space;
};

} // namespace cloud
