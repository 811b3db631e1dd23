#pragma once

#include "support/bridge_names.h"
#include "support/command.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumaro {

// What the ipc scheme handler read of one request, before any decoding.
struct IpcRequestParts {
    std::string path; // "/<percent-encoded command name>"
    std::optional<std::string> content_type;
    std::optional<std::string> args_header; // percent-encoded JSON
    Bytes body;                             // the staged arguments: JSON text or the bytes
};

// Whether the request carried this run's key (compared in constant time).
bool request_key_matches(std::optional<std::string_view> sent, std::string_view expected);

// The command name of a request path: the path without its "/", percent-decoded.
Result<std::string> command_name_from_path(std::string_view path);

// The whole command request: a JSON body holds the arguments; an octet-stream body is the
// byte-array argument `data`. The other arguments, or all of a request without a body, come
// percent-encoded in a header.
Result<CommandRequest> decode_command_request(IpcRequestParts parts);

// A reply as the response: 200 with the JSON value, or an error status with the text.
struct IpcResponse {
    int status;
    std::string content_type;
    std::string body;
};
IpcResponse encode_reply(const Reply& reply);
IpcResponse refused_response(int status, std::string text);

// One request as the scheme handler sees it; the path and body are read only when admitted.
struct IpcIncoming {
    std::string method;
    std::function<std::optional<std::string>(const char* name)> header;
    std::function<std::string()> path;
    std::function<Result<Bytes>()> read_body;
};

// The parts of a request that may run its command, or the answer given without running one:
// 204 to a preflight, 403 without this run's key, 405 to any method other than POST, 415 to a
// type other than JSON or bytes, 400 to bytes not staged in shared memory, to arguments neither
// staged nor in the header, or when the staged arguments cannot be read.
std::variant<IpcRequestParts, IpcResponse> admit_ipc_request(const IpcIncoming& incoming,
                                                             std::string_view run_key);

} // namespace lumaro
