#pragma once

#include "app/embedded_files.h"
#include "support/services.h"

#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The page's origin app://localhost/: files of the embedded table, decompressed on the
// worker pool (the page shell and its files ahead of their requests), every response with
// the content-security policy.
class AppScheme {
  public:
    AppScheme(const EmbeddedFileTable& files, std::string policy, TaskRunner& workers)
        : files_(files), policy_(std::move(policy)), workers_(workers) {}

    void register_on(WebKitWebContext* context);

  private:
    void warm_up();
    void handle(WebKitURISchemeRequest* request);
    void respond(WebKitURISchemeRequest* request, std::optional<ServedFile> served) const;

    const EmbeddedFileTable& files_;
    std::string policy_;
    TaskRunner& workers_;
};

} // namespace lumaro::shell
