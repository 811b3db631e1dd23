/*
 * Serves the AI routes: a user's provider settings, a connection test, the platform's status and
 * script generation. The test and generation follow one path: read the body, load the saved
 * settings, let resolve pick the user's own endpoint or the platform's, take a call slot, then
 * call the provider. Helpers that can refuse return nullopt, and resolve also fills in the Reply
 * to send. A user's key is sealed before it is saved and opened again only to build an endpoint.
 */
#include "chat_client.h"
#include "crypto.h"
#include "handlers.h"
#include "json_body.h"
#include "private_files.h"
#include "text_rules.h"

namespace cloud {

namespace {

constexpr std::size_t kMaxRequirementUnits = 2000;
constexpr std::size_t kMaxHistoryMessages = 40;
// Counts content bytes, not characters: at three UTF-8 bytes for a common Chinese character, this
// is about 10600 characters.
constexpr std::size_t kMaxHistoryBytes = 32000;
constexpr std::size_t kMaxModelLength = 100;
constexpr std::size_t kMaxKeyLength = 512;

constexpr const char* kSystemPrompt =
    "你是一位经验丰富的婚礼主持人台词撰写助手。请根据用户的需求，用自然、真诚、有画面感的中文写出"
    "可直接上台使用的婚礼主持台词；语气温暖得体，段落清晰，避免空话套话。只输出台词正文。";

const char* kIncompleteSelf = "请先完整填写自己的 API 配置";
const char* kNoPlatform = "平台 AI 暂未开通，请在「API 配置」中填写自己的 API";

// Saving and reading a key must derive from the same label. With another label, keys already saved
// would no longer open and stored_key would return an empty string.
std::string sealing_key(const AppContext& app) {
    return app.key.derive("ai-key");
}

// A key that is absent, not valid hex or impossible to open comes back as an empty string, which
// complete() then treats as an unfinished configuration. Callers need no separate error path.
std::string stored_key(const AppContext& app, const AiSettings& s) {
    const auto sealed = from_hex(s.key_sealed);
    if (!sealed || sealed->empty()) {
        return {};
    }
    return open_sealed(sealing_key(app), *sealed).value_or("");
}

// The key file is read on every call and trimmed, so a newline at its end does not become part of
// the key. A blank URL, model or key counts as no platform at all.
std::optional<ChatEndpoint> platform_endpoint(const AppContext& app) {
    if (!app.settings.platform_ai) {
        return std::nullopt;
    }
    const PlatformAi& p = *app.settings.platform_ai;
    const std::string key = trim(read_whole_file(p.key_file).value_or(""));
    if (p.base_url.empty() || p.model.empty() || key.empty()) {
        return std::nullopt;
    }
    return ChatEndpoint{p.base_url, p.model, key};
}

bool complete(const ChatEndpoint& e) {
    return !e.base_url.empty() && !e.model.empty() && !e.key.empty();
}

// The endpoint a provider choice leads to, or the refusal to show.
std::optional<ChatEndpoint> resolve(const AppContext& app, const std::string& provider,
                                    const ChatEndpoint& own, Reply& refusal) {
    // "auto" prefers the user's own endpoint but falls through to the platform when any part is
    // blank, while "self" refuses instead. With a URL and a model but no key, "auto" goes to the
    // platform and "self" answers 40020.
    if (provider == "self" || (provider == "auto" && complete(own))) {
        if (!complete(own)) {
            refusal = bad_request(kIncompleteSelf, 40020);
            return std::nullopt;
        }
        return own;
    }
    auto platform = platform_endpoint(app);
    if (!platform) {
        refusal = Reply::fail(503, 50300, kNoPlatform);
    }
    return platform;
}

ChatEndpoint own_endpoint(const AppContext& app, const AiSettings& s) {
    return ChatEndpoint{s.api_url, s.model, stored_key(app, s)};
}

// The key is never sent back, only whether a sealed one is stored.
Reply config_get(AppContext& app, const SessionAuth& s) {
    const AiSettings stored = app.storage.ai_settings(s.user_id);
    return Reply::ok(Json{{"ai_provider", stored.provider},
                          {"ai_api_url", stored.api_url},
                          {"ai_model", stored.model},
                          {"ai_has_key", !stored.key_sealed.empty()}});
}

Reply config_put(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    if (!body) {
        return bad_request();
    }
    const auto provider = text_member(*body, "ai_provider", "auto");
    const auto url = text_member(*body, "ai_api_url");
    const auto model = text_member(*body, "ai_model");
    const auto key = text_member(*body, "ai_api_key");
    if (!provider || (*provider != "auto" && *provider != "platform" && *provider != "self")) {
        return bad_request();
    }
    // A blank URL is accepted, so a user can clear the field or save a partial configuration;
    // completeness is checked in resolve when a call is made.
    if (!url || (!trim(*url).empty() && !is_allowed_endpoint_url(trim(*url)))) {
        return bad_request("API 地址不合法");
    }
    if (!model || trim(*model).size() > kMaxModelLength || !is_valid_utf8(*model)) {
        return bad_request("模型名称不合法");
    }
    if (!key || trim(*key).size() > kMaxKeyLength) {
        return bad_request("API Key 不合法");
    }
    AiSettings next{*provider, trim(*url), trim(*model), ""};
    // A blank key means "not replacing": key_sealed stays empty and the flag tells the storage so.
    // Since config_get does not reveal the key, a client can save the other fields without having
    // it to send.
    const bool replace_key = !trim(*key).empty();
    if (replace_key) {
        next.key_sealed = to_hex(seal(sealing_key(app), trim(*key)));
    }
    app.storage.save_ai_settings(s.user_id, next, replace_key);
    return Reply::ok();
}

Reply upstream_failed(const ChatAnswer& answer) {
    return Reply::fail(502, 50200, "AI 服务调用失败：" + answer.reason);
}

// Uses the same code and message prefix as upstream_failed, so only the 429 status and the text
// tell a full slot count from a provider's failure.
Reply too_many_calls() {
    return Reply::fail(429, 50200, "AI 服务调用失败：请求过多，请稍后重试");
}

Reply test_connection(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    if (!body) {
        return bad_request();
    }
    const AiSettings stored = app.storage.ai_settings(s.user_id);
    ChatEndpoint own = own_endpoint(app, stored);
    // Typed fields are tried as they are; the rest come from what is saved.
    const auto url = text_member(*body, "ai_api_url");
    const auto key = text_member(*body, "ai_api_key");
    const auto model = text_member(*body, "ai_model");
    if (!url || !key || !model) {
        return bad_request();
    }
    // A typed URL has not passed through config_put, so it gets the same check here before
    // anything is sent to it.
    if (!trim(*url).empty()) {
        own.base_url = trim(*url);
        if (!is_allowed_endpoint_url(own.base_url)) {
            return bad_request("API 地址不合法");
        }
    }
    if (!trim(*key).empty()) {
        own.key = trim(*key);
    }
    if (!trim(*model).empty()) {
        own.model = trim(*model);
    }
    // Any typed field forces "self", so the result speaks for the user's own endpoint and never
    // for the platform's. Typing only a model with no saved key therefore gives 40020, even if the
    // saved choice is "auto". With nothing typed, the saved choice is tested.
    const bool typed = !trim(*url).empty() || !trim(*key).empty() || !trim(*model).empty();
    Reply refusal;
    const auto endpoint = resolve(app, typed ? "self" : stored.provider, own, refusal);
    if (!endpoint) {
        return refusal;
    }
    // Taken after all the checks, so a refused request uses no slot. The variable must live until
    // the call returns, because its destructor frees the slot on every way out.
    const auto slot = app.ai_slots.take(s.user_id);
    if (!slot) {
        return too_many_calls();
    }
    const Json messages = Json::array({{{"role", "user"}, {"content", "ping"}}});
    const ChatAnswer answer = complete_chat(
        *endpoint, messages, ChatLimits{app.settings.ai_test_timeout_s, 2 * 1024 * 1024, 1});
    if (!answer.ok) {
        return upstream_failed(answer);
    }
    return Reply::ok(Json{{"model", answer.model}, {"latency_ms", answer.latency_ms}});
}

// The conversation so far, newest kept when it is too long.
std::optional<Json> read_history(const Json& body) {
    // A missing history counts as an empty conversation, but one that is present and not an array,
    // null included, is refused.
    const Json history = body.value("history", Json::array());
    if (!history.is_array()) {
        return std::nullopt;
    }
    std::vector<Json> kept;
    std::size_t bytes = 0;
    // Walks from the newest message back and stops at the first that would pass a limit, so what
    // is kept is an unbroken end of the conversation. With sizes 20000, 10000 and 15000, oldest
    // first, the last two are kept (25000 bytes) and the first would make 45000. Messages older
    // than the stopping point are not validated.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        // A missing content reads as null, which is not a string, so it is refused here and the
        // at() below finds its member.
        if (!it->is_object() || !it->value("content", Json()).is_string()) {
            return std::nullopt;
        }
        const std::string role = it->value("role", "");
        if (role != "user" && role != "assistant") {
            return std::nullopt;
        }
        const std::string content = it->at("content").get<std::string>();
        if (kept.size() >= kMaxHistoryMessages || bytes + content.size() > kMaxHistoryBytes) {
            break;
        }
        bytes += content.size();
        kept.push_back(Json{{"role", role}, {"content", content}});
    }
    // The messages were collected newest first; reading them backwards restores the order of the
    // conversation.
    return Json(std::vector<Json>(kept.rbegin(), kept.rend()));
}

Reply generate(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    const auto requirement = body ? text_member(*body, "requirement") : std::nullopt;
    const auto history = body ? read_history(*body) : std::nullopt;
    if (!requirement || !history) {
        return bad_request();
    }
    const std::string text = trim(*requirement);
    const std::size_t units = utf16_length(text);
    // npos is caught here because, as the largest size_t, it would otherwise pass for a text that
    // is too long.
    if (units == 0 || units == std::string::npos) {
        return bad_request("请输入需求");
    }
    if (units > kMaxRequirementUnits) {
        return bad_request("单条消息不能超过 2000 字", 40021);
    }
    const AiSettings stored = app.storage.ai_settings(s.user_id);
    Reply refusal;
    const auto endpoint = resolve(app, stored.provider, own_endpoint(app, stored), refusal);
    if (!endpoint) {
        return refusal;
    }
    // The system prompt leads, the history follows and the new requirement comes last, so the
    // model answers that one. read_history admits only user and assistant roles, so a client
    // cannot add a system message of its own.
    Json messages = Json::array({{{"role", "system"}, {"content", kSystemPrompt}}});
    for (const Json& m : *history) {
        messages.push_back(m);
    }
    messages.push_back(Json{{"role", "user"}, {"content", text}});
    // Held through the provider call and freed on return, as in test_connection.
    const auto slot = app.ai_slots.take(s.user_id);
    if (!slot) {
        return too_many_calls();
    }
    const ChatAnswer answer = complete_chat(
        *endpoint, messages, ChatLimits{app.settings.ai_timeout_s, 2 * 1024 * 1024, std::nullopt});
    if (!answer.ok) {
        return upstream_failed(answer);
    }
    return Reply::ok(Json{{"text", answer.text}});
}

} // namespace

// The handlers keep a reference to app, so it must outlive the router.
void add_ai_routes(Router& router, AppContext& app) {
    router.signed_in(Method::Get, "/v1/ai/config",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         return config_get(app, s);
                     });
    router.signed_in(Method::Put, "/v1/ai/config",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return config_put(app, req, s);
                     });
    // This handler and generate read settings but save nothing, hence the separate registration.
    router.signed_in_storing_nothing(
        Method::Post, "/v1/ai/test",
        [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
            return test_connection(app, req, s);
        });
    // Reports what resolve would find for the platform: a configured platform whose key file is
    // missing or blank shows as unavailable.
    router.signed_in(Method::Get, "/v1/ai/platform-status",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth&) {
                         const auto platform = platform_endpoint(app);
                         return Reply::ok(Json{{"available", platform.has_value()},
                                               {"model", platform ? platform->model : ""}});
                     });
    router.signed_in_storing_nothing(
        Method::Post, "/v1/ai/script/generate",
        [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
            return generate(app, req, s);
        });
}

} // namespace cloud
