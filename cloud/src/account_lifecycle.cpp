/*
 * Builds the starter categories for a new account and erases accounts for good, either one by one
 * or in a sweep of those whose deletion request has outlived the cooling-off period. An erase
 * starts in the database, because purge_user returns the media names and the phone that the later
 * cleanup needs.
 */
#include "account_lifecycle.h"

#include <iostream>

#include "crypto.h"

namespace cloud {

std::vector<SeedRecord> default_categories(std::int64_t now_ms) {
    static const char* const kNames[] = {"开场白",   "新人入场", "交换戒指", "敬茶改口",
                                         "感恩父母", "游戏互动", "敬酒答谢", "收尾送宾"};
    std::vector<SeedRecord> seeds;
    // The array's order becomes sort_order, from 0 for the first name to 7 for the last.
    int order = 0;
    for (const char* name : kNames) {
        const std::string id = "cat_" + random_hex_id();
        seeds.push_back(SeedRecord{"script_category", id,
                                   Json{{"id", id},
                                        {"name", name},
                                        {"sort_order", order++},
                                        {"version", 1},
                                        {"created_at", now_ms},
                                        {"updated_at", now_ms},
                                        {"deleted_at", nullptr}}});
    }
    return seeds;
}

void purge_account(AppContext& app, std::int64_t user_id) {
    const PurgedUser purged = app.storage.purge_user(user_id);
    for (const std::string& name : purged.media_files) {
        app.media.remove(name);
    }
    // With an error_code these calls report filesystem errors instead of throwing, so a directory
    // that cannot be removed does not keep the outbox from being cleared.
    std::error_code ec;
    std::filesystem::remove_all(app.files_dir / std::to_string(user_id), ec);
    std::filesystem::remove_all(app.archives_dir / std::to_string(user_id), ec);
    std::string error;
    if (!purged.phone.empty() && !app.outbox.forget(purged.phone, error)) {
        std::cerr << "lumaro-cloud: cannot clear the purged account's codes: " << error << "\n";
    }
}

void sweep_deleted_accounts(AppContext& app) {
    // The setting is in seconds and the clock in milliseconds: 604800 s puts the cutoff 604800000
    // ms back.
    const std::int64_t cutoff = app.clock.now_ms() - app.settings.delete_cooling_off_s * 1000;
    for (std::int64_t user_id : app.storage.users_deleted_before(cutoff)) {
        purge_account(app, user_id);
    }
}

} // namespace cloud
