/*
 * Registers three GET routes that answer from the settings: support data, agreements and the
 * update check for a platform and version. The handlers hold app by reference and read it at each
 * request, so it must outlive the router.
 */
#include "handlers.h"
#include "version_gate.h"

namespace cloud {

void add_config_routes(Router& router, AppContext& app) {
    router.open(Method::Get, "/v1/config/app", [&app](const httplib::Request&, httplib::Response&) {
        return Reply::ok(Json{{"support", app.settings.support}});
    });
    router.open(Method::Get, "/v1/agreements", [&app](const httplib::Request&, httplib::Response&) {
        return Reply::ok(app.settings.agreements);
    });
    router.open(Method::Get, "/v1/config/update",
                [&app](const httplib::Request& req, httplib::Response&) {
                    return Reply::ok(update_check(app.settings, req.get_param_value("platform"),
                                                  req.get_param_value("version")));
                });
}

} // namespace cloud
