#include "audio/ffmpeg_download.h"

#include "audio/sha256.h"
#include "platform/output_file.h"

#include <curl/curl.h>
#include <iostream>
#include <memory>

namespace lumaro {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct BodySink {
    OutputFile file;
    Sha256 hash;
    std::uint64_t received = 0;
    std::uint64_t max_bytes = 0;
    bool too_large = false;
    std::error_code write_error;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (sink.received + n > sink.max_bytes) {
        sink.too_large = true;
        return 0;
    }
    if (auto ec = sink.file.write(data, n)) {
        sink.write_error = ec;
        return 0;
    }
    sink.hash.update(data, n);
    sink.received += n;
    return n;
}

bool is_https(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size())
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c =
            url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
        if (c != kScheme[i])
            return false;
    }
    return true;
}

Error refused(std::string_view why) {
    std::cerr << "ffmpeg download: " << why << "\n";
    return fail(kDownloadFailedText);
}

} // namespace

Result<std::string> download_ffmpeg_archive(const FfmpegDownloadSettings& settings,
                                            const std::filesystem::path& archive) {
    if (!is_https(settings.url))
        return refused("the address is not an https:// address");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return refused("the HTTP client could not start");

    BodySink sink;
    sink.max_bytes = settings.max_bytes;
    if (sink.file.create(archive, 0600))
        return fail("Failed to create file for ffmpeg download");

    char error_text[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(settings.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode rc = curl_easy_perform(c);
    if (sink.write_error)
        return fail("Failed to write ffmpeg download to file");
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return refused("the archive is larger than " + std::to_string(settings.max_bytes) +
                       " bytes");
    if (rc != CURLE_OK)
        return refused(error_text[0] != '\0' ? error_text : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return refused("the server answered " + std::to_string(status));
    if (sink.file.close())
        return fail("Failed to write ffmpeg download to file");
    return sink.hash.hex_digest();
}

} // namespace lumaro
