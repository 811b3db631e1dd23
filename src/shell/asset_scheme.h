#pragma once

#include "app/asset_scope.h"
#include "support/services.h"

#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The file scheme: asset://localhost/<percent-encoded absolute path>, only inside the scope,
// with byte ranges so media can seek. Files are opened on the worker pool.
class AssetScheme {
  public:
    AssetScheme(AssetScope scope, TaskRunner& workers)
        : scope_(std::move(scope)), workers_(workers) {}

    void register_on(WebKitWebContext* context);

  private:
    void handle(WebKitURISchemeRequest* request);

    AssetScope scope_;
    TaskRunner& workers_;
};

} // namespace lumaro::shell
