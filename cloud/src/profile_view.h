#pragma once

#include "storage.h"

namespace cloud {

// The account as the page shows it; the phone number only masked.
Json profile_json(const User& user);
Json branding_json(const Branding& branding);

} // namespace cloud
