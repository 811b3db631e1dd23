#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

#include "sqlite_db.h"
#include "sync_rules.h"

namespace cloud {

struct SmsCode {
    std::string phone;
    std::string code_hash;
    std::string salt;
    std::int64_t expires_at_ms = 0;
    int attempts = 0;
    std::int64_t sent_at_ms = 0;
    int sends_today = 0;
    std::string day;
};

struct User {
    std::int64_t id = 0;
    std::string phone;
    std::string nickname;
    std::string avatar_file;
    std::int64_t quota_bytes = 0;
    std::int64_t used_bytes = 0;
    std::optional<std::int64_t> delete_requested_at_ms;
};

struct Device {
    std::string id;
    std::string device_uid;
    std::string device_name;
    std::string platform;
    std::int64_t last_active_at_ms = 0;
};

struct DeviceLogin {
    std::string device_uid;
    std::string device_name;
    std::string platform;
    std::string previous_device_uid;
};

struct TokenHashes {
    std::string access_hash;
    std::int64_t access_expires_at_ms = 0;
    std::string refresh_hash;
    std::int64_t refresh_expires_at_ms = 0;
};

struct SessionAuth {
    std::string session_id;
    std::int64_t user_id = 0;
    std::string device_id;
    std::int64_t device_last_active_ms = 0;
};

enum class RefreshOutcome { Rotated, ReusedAndRevoked, Invalid };

struct Branding {
    std::string name;
    std::string tagline_en;
    std::string logo_file;
};

// A record written at account creation (the seeded script categories).
struct SeedRecord {
    std::string entity_type;
    std::string entity_id;
    Json record;
};

// What is left on disk after an account is removed from the database.
struct PurgedUser {
    std::vector<std::string> media_files;
    std::string phone;
};

struct PushOutcome {
    std::vector<std::string> applied;
    Json conflicts = Json::array();
};

struct PullPage {
    Json ops = Json::array();
    std::int64_t next_cursor = 0;
    bool has_more = false;
};

struct StoredFile {
    std::int64_t user_id = 0;
    std::string id;
    std::string file_name;
    std::string hash;
    std::int64_t size = 0;
    std::string mime_type;
    std::string kind;
    std::string status;
    std::int64_t created_at_ms = 0;
};

// Gone: the file was removed (a cloud reset) while its bytes were arriving.
enum class ReadyOutcome { Ready, NotPending, OverQuota, Gone };

struct ArchiveInfo {
    std::string file;
    std::int64_t size = 0;
    std::int64_t uploaded_at_ms = 0;
};

// Everything an archive holds, read in one go.
struct AccountData {
    Json records = Json::object(); // entity type -> list of records
    Json counts = Json::object();  // count key -> number
    Json files = Json::array();
};

struct ResetOutcome {
    Json deleted = Json::object();
    std::vector<StoredFile> files;
    std::optional<ArchiveInfo> archive;
};

struct AiSettings {
    std::string provider = "auto";
    std::string api_url;
    std::string model;
    std::string key_sealed; // empty when no key is stored
};

// The only place that speaks SQL. Every method takes the account it acts for; rows of other
// accounts are never visible through it. Writes go through one connection guarded by a mutex;
// reads use a pool of their own connections, so they never wait for a long write.
class Storage {
  public:
    explicit Storage(const std::filesystem::path& file);

    std::optional<SmsCode> sms_code(const std::string& phone);
    void save_sms_code(const SmsCode& code);
    // Counts one attempt on a live code and returns {hash, salt} to compare against, in one
    // step, so concurrent guesses cannot share an attempt. nullopt: no live code or no attempts
    // left.
    std::optional<std::pair<std::string, std::string>>
    count_code_attempt(const std::string& phone, std::int64_t now_ms, int max_attempts);
    void delete_sms_code(const std::string& phone);
    // Uses the code up; false when another request used it first.
    bool use_sms_code(const std::string& phone, const std::string& code_hash);

    std::optional<User> user_by_phone(const std::string& phone);
    std::optional<User> user(std::int64_t user_id);
    std::int64_t create_user(const std::string& phone, const std::string& nickname,
                             std::int64_t quota_bytes, std::int64_t now_ms,
                             const std::vector<SeedRecord>& seeds);
    void set_delete_requested(std::int64_t user_id, std::optional<std::int64_t> at_ms);
    void set_nickname(std::int64_t user_id, const std::string& nickname);
    // Returns the file name it replaced ("" when none).
    std::string replace_avatar(std::int64_t user_id, const std::string& file);
    std::vector<std::int64_t> users_deleted_before(std::int64_t cutoff_ms);
    PurgedUser purge_user(std::int64_t user_id);

    std::string upsert_device(std::int64_t user_id, const DeviceLogin& login, std::int64_t now_ms);
    std::vector<Device> devices(std::int64_t user_id);
    bool delete_device(std::int64_t user_id, const std::string& device_id);
    void touch_device(const std::string& device_id, std::int64_t now_ms);

    std::string create_session(std::int64_t user_id, const std::string& device_id,
                               const TokenHashes& tokens, std::int64_t now_ms);
    std::optional<SessionAuth> session_by_access(const std::string& access_hash,
                                                 std::int64_t now_ms);
    RefreshOutcome rotate_refresh(const std::string& refresh_hash, const TokenHashes& next,
                                  std::int64_t now_ms);
    void revoke_session(const std::string& session_id, std::int64_t now_ms);
    void revoke_user_sessions(std::int64_t user_id, std::int64_t now_ms);

    Branding branding(std::int64_t user_id);
    // Saves name and tagline; with `clear_logo` also drops the logo. Returns the dropped file.
    std::string update_branding(std::int64_t user_id, const std::string& name,
                                const std::string& tagline_en, bool clear_logo);
    std::string replace_logo(std::int64_t user_id, const std::string& file);

    // Stores a report unless the account already sent its hourly budget; the store keeps only
    // the newest reports of each account and of all together. False when over budget.
    bool add_crash_report(std::int64_t user_id, std::int64_t now_ms, const std::string& app_version,
                          const std::string& platform, const std::string& ua,
                          const std::string& items);

    // Applies pushed operations in order, in one transaction; every op ends up in one list.
    // `device_cursor` is how far the pushing device says it has applied the log.
    PushOutcome push(std::int64_t user_id, const std::string& session_id,
                     const std::vector<PushOp>& ops, std::int64_t device_cursor,
                     std::int64_t now_ms);
    PullPage pull(std::int64_t user_id, const std::string& session_id, std::int64_t cursor,
                  int limit);
    // {data: {type: [records]}, seq}
    Json snapshot(std::int64_t user_id);
    ResetOutcome reset_cloud(std::int64_t user_id, const std::string& session_id);

    std::optional<StoredFile> ready_file_by_hash(std::int64_t user_id, const std::string& hash);
    void add_pending_file(const StoredFile& file);
    std::optional<StoredFile> file(std::int64_t user_id, const std::string& file_id);
    // Streams are addressed by id alone; the caller then checks the owner's signature.
    std::optional<StoredFile> file_by_id(const std::string& file_id);
    ReadyOutcome mark_file_ready(std::int64_t user_id, const std::string& file_id);
    std::vector<StoredFile> ready_files(std::int64_t user_id);
    std::optional<StoredFile> delete_file(std::int64_t user_id, const std::string& file_id);

    AccountData account_data(std::int64_t user_id);
    std::optional<ArchiveInfo> archive(std::int64_t user_id);
    void save_archive(std::int64_t user_id, const ArchiveInfo& info, const Json& counts);

    AiSettings ai_settings(std::int64_t user_id);
    // Without `replace_key` the stored key stays.
    void save_ai_settings(std::int64_t user_id, const AiSettings& settings, bool replace_key);

  private:
    void create_schema();
    // Logs the record as it stands (or its purge) once more, for every device, at `seq`.
    void restate(std::int64_t user_id, std::int64_t seq,
                 const std::pair<std::string, std::string>& key,
                 const std::optional<StoredRecord>& current, bool tombstoned);
    // Adds a column older databases lack, then runs `fill` (when not empty) to set it.
    void add_column(const std::string& table, const std::string& column,
                    const std::string& definition, const std::string& fill);
    // Log positions are counted in memory during a write transaction and stored at its end.
    std::int64_t last_seq(std::int64_t user_id);
    void save_last_seq(std::int64_t user_id, std::int64_t seq);
    void append_log(std::int64_t user_id, std::int64_t seq, const std::string& entity_type,
                    const std::string& entity_id, const std::string& op_type,
                    const std::optional<std::string>& payload, std::optional<std::int64_t> version,
                    const std::string& origin_session);
    // The log entry and the tombstone that keeps edits of the removed record from reviving it.
    void append_purge(std::int64_t user_id, std::int64_t seq, const std::string& entity_type,
                      const std::string& entity_id, const std::string& origin_session);

    std::mutex mutex_; // the writing connection's
    Database db_;
    ReaderPool readers_;
};

} // namespace cloud
