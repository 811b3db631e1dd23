#pragma once

#include "app/asset_scope.h"
#include "shell/reply_region.h"
#include "support/services.h"

#include <string>

#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The file scheme: asset://localhost/<percent-encoded absolute path>, only inside the scope,
// with byte ranges so media can seek. Files are opened on the worker pool. A request that
// carries the run key and the reply header gets the same checks, and its bytes in the reply
// region instead of a body.
class AssetScheme {
  public:
    AssetScheme(AssetScope scope, TaskRunner& workers, std::string run_key, ReplyRegion& replies)
        : scope_(std::move(scope)), workers_(workers), key_(std::move(run_key)), replies_(replies) {
    }

    void register_on(WebKitWebContext* context);

  private:
    void handle(WebKitURISchemeRequest* request);

    AssetScope scope_;
    TaskRunner& workers_;
    std::string key_;
    ReplyRegion& replies_;
};

} // namespace lumaro::shell
