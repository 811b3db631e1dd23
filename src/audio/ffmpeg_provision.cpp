/*
 * Installs FFmpeg in steps, each of which ends the attempt with an error when it fails. The
 * archive is downloaded and unpacked in a randomly named staging folder, then the programs are
 * renamed into their final folder and FFmpeg is run once. ProvisionAttempt records what has been
 * created so far, and its destructor undoes that on any return before commit().
 */
#include "audio/ffmpeg_provision.h"

#include "audio/ffmpeg_download.h"
#include "audio/ffmpeg_locate.h"
#include "audio/ffmpeg_unpack.h"
#include "platform/environment.h"
#include "support/text_checks.h"

#include <iostream>
#include <random>
#include <vector>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// What one attempt wrote, removed again unless the attempt succeeds. The staging folder (the
// archive and the unpacked programs before they are moved) always goes.
class ProvisionAttempt {
  public:
    explicit ProvisionAttempt(fs::path staging) : staging_(std::move(staging)) {}
    // A copy would run the same removals a second time when it was destroyed.
    ProvisionAttempt(const ProvisionAttempt&) = delete;
    ProvisionAttempt& operator=(const ProvisionAttempt&) = delete;
    ~ProvisionAttempt() {
        std::error_code ec;
        fs::remove_all(staging_, ec);
        if (committed_)
            return;
        // Files go before the folder, because fs::remove deletes a folder only when it is empty.
        // Errors land in ec, which nobody reads, so one failed removal does not stop the next.
        for (const auto& file : installed_)
            fs::remove(file, ec);
        if (created_dest_)
            fs::remove(dest_, ec);
    }

    const fs::path& staging() const { return staging_; }
    void created_dest(const fs::path& dest) {
        dest_ = dest;
        created_dest_ = true;
    }
    void installed(const fs::path& file) { installed_.push_back(file); }
    void commit() { committed_ = true; }

  private:
    fs::path staging_;
    fs::path dest_;
    bool created_dest_ = false;
    std::vector<fs::path> installed_;
    bool committed_ = false;
};

std::string random_suffix() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> any;
    return std::to_string(any(device));
}

} // namespace

Result<fs::path> provision_ffmpeg(const AppPaths& paths, const FfmpegDownloadSettings& settings,
                                  bool keep_only) {
    auto app_data = paths.app_data_dir();
    if (!app_data)
        return std::move(app_data).take_error();
    if (is_blank(settings.url) || is_blank(settings.sha256))
        return fail(kNoDownloadConfiguredText);
    const auto digest = expected_sha256(settings);
    if (!digest) {
        std::cerr << "ffmpeg download: no SHA-256 digest (64 hexadecimal digits) of the archive is "
                     "configured\n";
        return fail(kDownloadFailedText);
    }

    std::error_code ec;
    fs::create_directories(*app_data, ec);
    // Staging shares its parent with the final folder, so the renames below normally stay on one
    // file system, where a rename needs no copying.
    const fs::path staging = *app_data / (".ffmpeg-provisioning-" + random_suffix());
    // create_directory returns false for a name that already exists, so another attempt's folder
    // is never taken over. The cleanup object is made only after this succeeds and so never
    // removes a folder it did not create.
    if (ec || !fs::create_directory(staging, ec))
        return fail("Failed to create file for ffmpeg download");
    ProvisionAttempt attempt(staging);

    const fs::path archive = staging / "ffmpeg-download.zip";
    auto got = download_ffmpeg_archive(settings, archive);
    if (!got)
        return std::move(got).take_error();
    // Compared before the archive is opened, so bytes with another digest never reach the
    // unpacker.
    if (*got != *digest)
        return fail("The downloaded ffmpeg archive does not match its expected SHA-256 digest");

    const fs::path unpacked = staging / "bin";
    if (!fs::create_directory(unpacked, ec))
        return fail("Failed to unpack ffmpeg");
    auto programs = unpack_ffmpeg_archive(archive, unpacked, keep_only);
    if (!programs)
        return std::move(programs).take_error();

    const fs::path dest = provisioned_ffmpeg_dir(*app_data);
    // False with ec clear means the folder was already there. It is then used but not recorded, so
    // a failed attempt leaves it in place.
    if (fs::create_directory(dest, ec))
        attempt.created_dest(dest);
    else if (ec)
        return fail(io_error_text(ec));
    for (const auto& name : *programs) {
        fs::rename(unpacked / name, dest / name, ec);
        if (ec)
            return fail(io_error_text(ec));
        // Recorded only after the rename succeeded, so cleanup touches just the files this attempt
        // moved.
        attempt.installed(dest / name);
    }
    const fs::path program = dest / kFfmpegName;
    if (!ffmpeg_runs(program))
        return fail("FFmpeg failed to install, please install manually.");
    attempt.commit();
    return program;
}

Result<fs::path> provision_ffmpeg(const AppPaths& paths) {
    return provision_ffmpeg(paths, load_ffmpeg_download_settings(paths),
                            keep_only_ffmpeg(environment_value("KEEP_ONLY_FFMPEG")));
}

} // namespace lumaro
