/*
 * Turns stored account and branding records into the JSON sent to the page. File names become
 * media addresses on the way, and a record without an image gets an empty string as its address.
 */
#include "profile_view.h"

#include "media_store.h"
#include "text_rules.h"

namespace cloud {

Json profile_json(const User& user) {
    return Json{{"user_id", user.id},
                {"nickname", user.nickname},
                {"phone_masked", mask_phone(user.phone)},
                {"avatar_url", MediaStore::url_of(user.avatar_file)},
                {"cloud_used_bytes", user.used_bytes},
                {"cloud_quota_bytes", user.quota_bytes}};
}

Json branding_json(const Branding& branding) {
    return Json{{"name", branding.name},
                {"logo_url", MediaStore::url_of(branding.logo_file)},
                {"tagline_en", branding.tagline_en}};
}

} // namespace cloud
