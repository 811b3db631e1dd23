/*
 * Takes a command request from the scheme handler to a decoded CommandRequest, and turns the Reply
 * back into a response. admit_ipc_request runs first and looks only at the method and headers
 * until each check has passed; only then does it read the path and body into IpcRequestParts.
 * decode_command_request then takes the name from the path and the arguments from the body or the
 * header. Failures travel as a Result with a text, and encode_reply or refused_response makes that
 * text the plain-text body.
 */
#include "app/ipc_request.h"

#include "support/json_text.h"
#include "support/percent_encoding.h"

#include <cctype>

namespace lumaro {

namespace {

// Status for a command that answered with an error; the error's own text becomes the body.
constexpr int kCommandFailed = 500;

// Compares without regard to case by lowering only the received type, so `expected` must be given
// in lower case.
bool has_media_type(const std::optional<std::string>& content_type, std::string_view expected) {
    if (!content_type)
        return false;
    const std::string_view type = *content_type;
    if (type.size() < expected.size())
        return false;
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // above 0x7f may have.
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != expected[i])
            return false;
    // The name must end here or be followed by parameters: "application/json; charset=utf-8"
    // matches, "application/jsonx" does not.
    return type.size() == expected.size() || type[expected.size()] == ';' ||
           type[expected.size()] == ' ';
}

bool is_octet_stream(const std::optional<std::string>& content_type) {
    return has_media_type(content_type, "application/octet-stream");
}

Result<Json> parse_arguments(std::string_view text, const std::string& command) {
    // Blank text would be a parse error, yet it means a command without arguments.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Json::object();
    Json args;
    // The parser reports bad input by throwing; catching it here keeps the failure in the Result.
    try {
        args = Json::parse(text);
    } catch (const Json::parse_error& e) {
        return fail("malformed JSON arguments for command `" + command + "`: " + e.what());
    }
    // A JSON `null` counts as no arguments, so callers get an object on every success.
    if (args.is_null())
        return Json::object();
    if (!args.is_object())
        return fail("malformed arguments for command `" + command +
                    "`: expected a JSON object, got " + args.type_name());
    return args;
}

} // namespace

bool request_key_matches(std::optional<std::string_view> sent, std::string_view expected) {
    // An empty expected key is refused, or an unset key would match an empty header. The equal
    // lengths also keep the loop below within both strings.
    if (!sent || expected.empty() || sent->size() != expected.size())
        return false;
    unsigned char difference = 0;
    // Differing bits are gathered instead of leaving at the first mismatch: 'f' against 'F' gives
    // 0x66 ^ 0x46 = 0x20, which later equal characters cannot clear.
    for (size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>((*sent)[i] ^ expected[i]);
    return difference == 0;
}

Result<std::string> command_name_from_path(std::string_view path) {
    // Only one leading slash goes; it is put back in the error text below.
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    auto name = percent_decode(path);
    if (!name)
        return fail("malformed command name in request path `/" + std::string(path) + "`");
    return *name;
}

Result<Json> header_arguments(const std::optional<std::string>& header,
                              const std::string& command) {
    if (!header)
        return Json::object();
    auto decoded = percent_decode(*header);
    if (!decoded)
        return fail("malformed argument header for command `" + command +
                    "`: bad percent-encoding");
    return parse_arguments(*decoded, command);
}

Result<CommandRequest> decode_command_request(IpcRequestParts parts) {
    auto name = command_name_from_path(parts.path);
    if (!name)
        return std::move(name).take_error();
    CommandRequest request{.name = std::move(*name), .args = Json::object(), .raw_data = {}};
    // The type decides where arguments are looked for, so it is settled before either source is
    // parsed.
    const bool bytes = is_octet_stream(parts.content_type);
    // Staged JSON arguments are the body; bytes and unstaged JSON bring theirs in the header.
    Result<Json> args =
        !bytes && !parts.body.empty()
            ? parse_arguments(std::string_view(reinterpret_cast<const char*>(parts.body.data()),
                                               parts.body.size()),
                              request.name)
            : header_arguments(parts.args_header, request.name);
    if (!args)
        return std::move(args).take_error();
    request.args = std::move(*args);
    // Set even when the body is empty: a present but empty raw_data is an empty byte array, an
    // absent one means a JSON request.
    if (bytes)
        request.raw_data = std::move(parts.body);
    return request;
}

IpcResponse encode_reply(const Reply& reply) {
    if (!reply)
        return refused_response(kCommandFailed, reply.error());
    return {200, "application/json", json_text(reply.value())};
}

IpcResponse refused_response(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", std::move(text)};
}

// The checks run in a fixed order and the first that fails gives the answer, so a GET without the
// key gets 403, not 405.
std::variant<IpcRequestParts, IpcResponse> admit_ipc_request(const IpcIncoming& incoming,
                                                             std::string_view run_key) {
    // A browser's preflight does not carry the values of custom headers, so it has to be answered
    // before the key is asked for.
    if (incoming.method == "OPTIONS")
        return refused_response(204, "");
    if (!request_key_matches(incoming.header(kKeyHeader.data()), run_key))
        return refused_response(403, "request refused: it does not carry this run's key");
    if (incoming.method != "POST")
        return refused_response(405, "commands are sent with POST, not " + incoming.method);
    const auto content_type = incoming.header("Content-Type");
    if (!is_octet_stream(content_type) && !has_media_type(content_type, "application/json"))
        return refused_response(415, "command bodies are JSON or bytes, not " +
                                         content_type.value_or("a body without a type"));
    // The request's own body is never read; arguments come from the shared memory, or small
    // JSON ones from the header, and a request naming neither was not sent by the page script.
    const bool staged = incoming.header(kStagedHeader.data()).has_value();
    // Bytes must be staged even if an argument header is present, since that header holds only
    // JSON.
    if (is_octet_stream(content_type) && !staged)
        return refused_response(400, "byte arguments travel only through the shared memory");
    if (!staged && !incoming.header(kArgsHeader.data()))
        return refused_response(
            400, "command arguments travel only through the shared memory or the argument header");
    // Also called when just the argument header was sent; an empty result then makes
    // decode_command_request use the header.
    auto body = incoming.read_body();
    if (!body)
        return refused_response(400, body.error());
    return IpcRequestParts{.path = incoming.path(),
                           .content_type = content_type,
                           .args_header = incoming.header(kArgsHeader.data()),
                           .body = std::move(*body)};
}

} // namespace lumaro
