/*
 * Turns an unset data folder or a failed folder creation into a failed Result.
 */
#include "support/app_paths.h"

#include "support/text_checks.h"

namespace lumaro {

Result<std::filesystem::path> AppPaths::app_data_dir() const {
    if (!app_data)
        return fail("unknown path");
    return *app_data;
}

Result<std::filesystem::path> AppPaths::app_data_subdir(std::string_view name) const {
    auto base = app_data_dir();
    if (!base)
        return base;
    std::filesystem::path dir = *base / name;
    std::error_code ec;
    // The error_code form reports failure without throwing, and a folder already there is no
    // error.
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return fail(io_error_text(ec));
    return dir;
}

} // namespace lumaro
