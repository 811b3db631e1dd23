#pragma once

#include "shell/staged_uploads.h"
#include "shell/worker_pool.h"
#include "support/command.h"
#include "support/command_env.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// Handles a plugin command ("plugin:<name>|<command>") on the main thread.
using PluginRouter = std::function<Reply(CommandRequest&)>;
using CommandHandler = void (*)(CommandRequest&&, CommandEnv&, ReplySlot);

// The command scheme: ipc://localhost/<command>, POSTed by the bridge with the run key.
// Requests are decoded and run on the serial command thread; replies return on the main loop.
class IpcScheme {
  public:
    IpcScheme(std::string run_key, WorkerPool& queue, CommandEnv& env, CommandHandler handler,
              PluginRouter plugins, StagedUploads& staged)
        : key_(std::move(run_key)), queue_(queue), env_(env), handler_(handler),
          plugins_(std::move(plugins)), staged_(staged) {}

    void register_on(WebKitWebContext* context);

  private:
    void handle(WebKitURISchemeRequest* request);

    std::string key_;
    WorkerPool& queue_;
    CommandEnv& env_;
    CommandHandler handler_;
    PluginRouter plugins_;
    StagedUploads& staged_;
};

} // namespace lumaro::shell
