/*
 * Lets a signed-in user list the devices on the account and remove one of them. Both handlers
 * scope their storage calls to the session's user id, and the session's device id marks the
 * caller's own device.
 */
#include "handlers.h"
#include "text_rules.h"

namespace cloud {

void add_device_routes(Router& router, AppContext& app) {
    router.signed_in(Method::Get, "/v1/devices",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         // Starts as an array so that an empty result is sent as [] and not as
                         // null.
                         Json list = Json::array();
                         for (const Device& d : app.storage.devices(s.user_id)) {
                             list.push_back(Json{{"id", d.id},
                                                 {"device_name", d.device_name},
                                                 {"platform", d.platform},
                                                 {"is_current", d.id == s.device_id},
                                                 {"last_active_at", d.last_active_at_ms}});
                         }
                         return Reply::ok(list);
                     });
    router.signed_in(Method::Delete, R"(/v1/devices/([^/]+))",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         const std::string id = req.matches[1];
                         // Checked before storage is touched, so a session cannot delete the
                         // device it runs on.
                         if (id == s.device_id) {
                             return Reply::fail(409, 40900, "不能移除当前设备，请使用退出登录");
                         }
                         // The route accepts any text without a slash, so a malformed id stops
                         // here and gets the same answer as an unknown one.
                         if (!is_safe_id(id) || !app.storage.delete_device(s.user_id, id)) {
                             return not_found();
                         }
                         return Reply::ok();
                     });
}

} // namespace cloud
