/*
 * Tests the path of a command request in the order it is travelled: key comparison, admission,
 * name and argument decoding, and the encoding of the reply. CountedRequest stands in for the
 * scheme handler and counts reads of the path and body, which lets the admission tests prove that
 * a refused request is never read. The decoding tests skip admission and build IpcRequestParts by
 * hand, so they also cover combinations that admission would turn away.
 */
#include "app/ipc_request.h"

#include <gtest/gtest.h>
#include <map>

namespace lumaro {
namespace {

// Copies the characters unchanged, so UTF-8 text becomes its encoded bytes.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(RequestKey, OnlyTheExactKeyMatches) {
    const std::string key = "0123456789abcdef";
    EXPECT_TRUE(request_key_matches(std::string_view("0123456789abcdef"), key));
    EXPECT_FALSE(request_key_matches(std::nullopt, key));
    EXPECT_FALSE(request_key_matches(std::string_view(""), key));
    // The near misses differ in the case of the last character, one character too few and one too
    // many; the last two fail on length alone.
    EXPECT_FALSE(request_key_matches(std::string_view("0123456789abcdeF"), key));
    EXPECT_FALSE(request_key_matches(std::string_view("0123456789abcde"), key));
    EXPECT_FALSE(request_key_matches(std::string_view("0123456789abcdef0"), key));
    // An empty expected key never matches, not even an empty header.
    EXPECT_FALSE(request_key_matches(std::string_view(""), ""));
}

// A request whose path and body count how often they are read.
struct CountedRequest {
    std::string method;
    std::map<std::string, std::string> headers;
    // Shared by the path and body callbacks; a fully admitted request therefore counts 2.
    int reads = 0;

    // The callbacks capture `this`, so the CountedRequest must stay in place and outlive the
    // IpcIncoming it returns.
    IpcIncoming incoming() {
        return {.method = method,
                .header = [this](const char* name) -> std::optional<std::string> {
                    // The map compares names exactly, so the headers in these tests must be
                    // spelled just as the code under test asks for them.
                    auto it = headers.find(name);
                    if (it == headers.end())
                        return std::nullopt;
                    return it->second;
                },
                .path =
                    [this] {
                        ++reads;
                        return std::string("/get_app_info");
                    },
                .read_body =
                    [this] {
                        ++reads;
                        return bytes_of("{}");
                    }};
    }
};

// Each row fails at one stage, and the rows together pin the order of the checks. "GET without the
// key" gets 403 because the key is checked before the method, and the preflight gets 204 with no
// headers at all. The rows expecting 415 carry the right key and method, so only their type can
// refuse them.
TEST(AdmitRequest, OnlyAPostWithThisRunsKeyIsRead) {
    const std::string key(64, 'a');
    const std::string other(64, 'b');
    const struct {
        const char* name;
        std::string method;
        std::map<std::string, std::string> headers;
        int status;
    } refused[] = {
        {"no key", "POST", {{"Content-Type", "application/json"}}, 403},
        {"another run's key", "POST", {{"X-Lumaro-Key", other}}, 403},
        {"an empty key", "POST", {{"X-Lumaro-Key", ""}}, 403},
        {"GET with the key", "GET", {{"X-Lumaro-Key", key}}, 405},
        {"PUT with the key", "PUT", {{"X-Lumaro-Key", key}}, 405},
        {"GET without the key", "GET", {}, 403},
        {"the preflight", "OPTIONS", {}, 204},
        // Blob and form bodies: the engine would crash on reading them.
        {"a body without a type", "POST", {{"X-Lumaro-Key", key}}, 415},
        {"a typed Blob", "POST", {{"X-Lumaro-Key", key}, {"Content-Type", "audio/wav"}}, 415},
        {"a form",
         "POST",
         {{"X-Lumaro-Key", key}, {"Content-Type", "multipart/form-data; boundary=x"}},
         415},
        {"a look-alike type",
         "POST",
         {{"X-Lumaro-Key", key}, {"Content-Type", "application/jsonx"}},
         415},
        // Bytes come only from the shared memory, never from the request's own body.
        {"bytes not staged",
         "POST",
         {{"X-Lumaro-Key", key}, {"Content-Type", "application/octet-stream"}},
         400},
        {"JSON neither staged nor in the header",
         "POST",
         {{"X-Lumaro-Key", key}, {"Content-Type", "application/json"}},
         400},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A new request for each row starts the read count at zero.
        CountedRequest request{c.method, c.headers};
        auto admitted = admit_ipc_request(request.incoming(), key);
        // The ASSERT stops the test before std::get, which would throw if the variant held the
        // request's parts.
        ASSERT_TRUE(std::holds_alternative<IpcResponse>(admitted));
        EXPECT_EQ(std::get<IpcResponse>(admitted).status, c.status);
        // Neither the path nor the body may be touched on a refusal, not even to word the answer.
        EXPECT_EQ(request.reads, 0);
    }
    // The table compares only statuses; this one request also fixes the text sent back for a
    // missing key.
    CountedRequest keyless{"POST", {}};
    const auto refusal = admit_ipc_request(keyless.incoming(), key);
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(refusal));
    EXPECT_EQ(std::get<IpcResponse>(refusal).body,
              "request refused: it does not carry this run's key");
}

// Admission passes the parts on undecoded: the path keeps its slash and the argument header its
// percent-encoding, since decoding belongs to decode_command_request.
TEST(AdmitRequest, APostWithTheKeyYieldsItsParts) {
    const std::string key(64, 'a');
    CountedRequest request{"POST",
                           {{"X-Lumaro-Key", key},
                            {"Content-Type", "application/octet-stream"},
                            {"X-Lumaro-Staged", "0/2"},
                            {"X-Lumaro-Args", "%7B%7D"}}};
    auto admitted = admit_ipc_request(request.incoming(), key);
    ASSERT_TRUE(std::holds_alternative<IpcRequestParts>(admitted));
    const auto& parts = std::get<IpcRequestParts>(admitted);
    EXPECT_EQ(parts.path, "/get_app_info");
    EXPECT_EQ(parts.content_type, "application/octet-stream");
    EXPECT_EQ(parts.args_header, "%7B%7D");
    EXPECT_EQ(parts.body, bytes_of("{}"));
    // One read of the path and one of the body; a second read of either would raise the count.
    EXPECT_EQ(request.reads, 2);
}

// The request passes every header check, so the 400 can come only from read_body, and its error
// text must reach the response unchanged.
TEST(AdmitRequest, ABodyThatCannotBeReadIsRefusedWithItsReason) {
    const std::string key(64, 'a');
    CountedRequest request{
        "POST",
        {{"X-Lumaro-Key", key}, {"Content-Type", "application/json"}, {"X-Lumaro-Staged", "0/2"}}};
    auto incoming = request.incoming();
    // Replaces only the body callback; the headers and path still come from the CountedRequest.
    incoming.read_body = []() -> Result<Bytes> { return fail("the staged bytes are gone"); };
    const auto admitted = admit_ipc_request(incoming, key);
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(admitted));
    EXPECT_EQ(std::get<IpcResponse>(admitted).status, 400);
    EXPECT_EQ(std::get<IpcResponse>(admitted).body, "the staged bytes are gone");
}

// Decoding neither trims nor restricts the name: "%20" stays as a trailing space, "%3A" and "%7C"
// become ":" and "|", and multi-byte UTF-8 is put together from its escapes. "%zz" has no hex
// digits and fails.
TEST(CommandName, IsThePercentDecodedPath) {
    EXPECT_EQ(*command_name_from_path("/get_app_info"), "get_app_info");
    EXPECT_EQ(*command_name_from_path("/get_app_info%20"), "get_app_info ");
    EXPECT_EQ(*command_name_from_path("/plugin%3Ashell%7Copen"), "plugin:shell|open");
    EXPECT_EQ(*command_name_from_path("/%E5%BD%95%E9%9F%B3"), "录音");
    EXPECT_FALSE(command_name_from_path("/bad%zz").ok());
}

// With a JSON type and a body that is not empty, the body is parsed and raw_data stays absent,
// which tells a command that no bytes were sent.
TEST(DecodeRequest, JsonBodyHoldsTheArguments) {
    auto r = decode_command_request(
        {.path = "/pick_save_path",
         .content_type = "application/json",
         .args_header = std::nullopt,
         .body = bytes_of(R"({"defaultName":"歌单.m3u","filterExts":["m3u"]})")});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->name, "pick_save_path");
    EXPECT_EQ(r->args["defaultName"], "歌单.m3u");
    EXPECT_EQ(r->args["filterExts"][0], "m3u");
    EXPECT_FALSE(r->raw_data.has_value());
}

// Three ways to send nothing: an empty body falls through to the header, which is missing here;
// blanks are caught before parsing; `null` is parsed and then replaced. Each must end as an empty
// object, so commands can look up keys without testing for null first.
TEST(DecodeRequest, EmptyOrNullBodyIsNoArguments) {
    for (const char* body : {"", "  \n", "null"}) {
        auto r = decode_command_request({.path = "/rec_status",
                                         .content_type = std::nullopt,
                                         .args_header = {},
                                         .body = bytes_of(body)});
        ASSERT_TRUE(r.ok()) << body;
        EXPECT_TRUE(r->args.is_object());
        EXPECT_TRUE(r->args.empty());
    }
}

// The JSON type with an empty body selects the header. The second half sends both sources with
// different values, so the result "b" shows that the body won and the two were not merged.
TEST(DecodeRequest, WithoutABodyTheHeaderHoldsTheJsonArguments) {
    // {"path":"歌单"} percent-encoded as the page's encodeURIComponent does.
    const std::string header = "%7B%22path%22%3A%22%E6%AD%8C%E5%8D%95%22%7D";
    auto from_header = decode_command_request(
        {.path = "/reveal", .content_type = "application/json", .args_header = header, .body = {}});
    ASSERT_TRUE(from_header.ok()) << from_header.error();
    EXPECT_EQ(from_header->args, (Json{{"path", "歌单"}}));
    EXPECT_FALSE(from_header->raw_data.has_value());
    // Staged JSON arguments are the body, whatever a header says.
    auto staged = decode_command_request({.path = "/reveal",
                                          .content_type = "application/json",
                                          .args_header = header,
                                          .body = bytes_of(R"({"path":"b"})")});
    ASSERT_TRUE(staged.ok()) << staged.error();
    EXPECT_EQ(staged->args, (Json{{"path", "b"}}));
}

// What makes raw_data is the content type, not an argument called `data`: as JSON the numbers stay
// an array in args.
TEST(DecodeRequest, ANumberArrayStillTravelsAsJson) {
    auto r = decode_command_request({.path = "/decode_audio",
                                     .content_type = "application/json",
                                     .args_header = {},
                                     .body = bytes_of(R"({"data":[0,127,255]})")});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->args["data"], Json::array({0, 127, 255}));
    EXPECT_FALSE(r->raw_data.has_value());
}

TEST(DecodeRequest, RawBodyIsTheByteArrayAndTheHeaderTheRest) {
    // Zero bytes and values above 0x7f would be damaged by any handling as text, so an equal
    // payload shows the bytes went through untouched.
    Bytes payload = {0, 1, 2, 0xff, 0, 0x80};
    // {"target":"mp3","名":"é"} percent-encoded as the page's encodeURIComponent does.
    auto r = decode_command_request(
        {.path = "/transcode_audio",
         .content_type = "application/octet-stream",
         .args_header = "%7B%22target%22%3A%22mp3%22%2C%22%E5%90%8D%22%3A%22%C3%A9%22%7D",
         .body = payload});
    ASSERT_TRUE(r.ok()) << r.error();
    // Checked before the dereference below, which is undefined on an empty optional.
    ASSERT_TRUE(r->raw_data.has_value());
    EXPECT_EQ(*r->raw_data, payload);
    EXPECT_EQ(r->args["target"], "mp3");
    EXPECT_EQ(r->args["名"], "é");
}

// The type is matched without regard to case and with its parameter ignored. An empty body must
// still give a present raw_data, because the command was sent a byte array of length zero.
TEST(DecodeRequest, RawBodyWithoutHeaderHasNoOtherArguments) {
    auto r = decode_command_request({.path = "/decode_audio",
                                     .content_type = "Application/Octet-Stream; charset=binary",
                                     .args_header = std::nullopt,
                                     .body = {}});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->raw_data.has_value());
    EXPECT_TRUE(r->raw_data->empty());
    EXPECT_TRUE(r->args.empty());
}

// One row for each point of failure: cut-off JSON in the body, JSON that is not an object, a
// header that decodes to the unfinished {"a", a header with the broken escape "%7", and a path
// with the broken escape "%2". The two header rows get different texts since percent-decoding
// comes before parsing.
TEST(DecodeRequest, MalformedInputGetsAClearText) {
    const struct {
        IpcRequestParts parts;
        std::string starts_with;
    } cases[] = {
        {{.path = "/get_app_info",
          .content_type = "application/json",
          .args_header = {},
          .body = bytes_of("{\"a\":")},
         "malformed JSON arguments for command `get_app_info`: "},
        {{.path = "/get_app_info",
          .content_type = "application/json",
          .args_header = {},
          .body = bytes_of("[1,2]")},
         "malformed arguments for command `get_app_info`: expected a JSON object, got array"},
        {{.path = "/decode_audio",
          .content_type = "application/octet-stream",
          .args_header = "%7B%22a%22",
          .body = {}},
         "malformed JSON arguments for command `decode_audio`: "},
        {{.path = "/decode_audio",
          .content_type = "application/octet-stream",
          .args_header = "%7",
          .body = {}},
         "malformed argument header for command `decode_audio`"},
        {{.path = "/x%2", .content_type = {}, .args_header = {}, .body = {}},
         "malformed command name"},
    };
    for (const auto& c : cases) {
        // `parts` is taken by value, so the const table row is copied and can still be named in
        // the failure message.
        auto r = decode_command_request(c.parts);
        ASSERT_FALSE(r.ok()) << c.parts.path;
        // rfind from position 0 can match only at the start, so this tests a prefix; the JSON
        // library's own wording after it is left open.
        EXPECT_EQ(r.error().rfind(c.starts_with, 0), 0u) << r.error();
    }
}

TEST(EncodeReply, SuccessIsJsonAndFailureIsText) {
    const IpcResponse ok = encode_reply(Reply(Json{{"b", 1}, {"a", "路径"}}));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.content_type, "application/json");
    EXPECT_EQ(ok.body, R"({"b":1,"a":"路径"})");

    // A command with nothing to return still sends valid JSON, the four characters null.
    EXPECT_EQ(encode_reply(reply_null()).body, "null");

    const IpcResponse err = encode_reply(Reply(fail("没有进行中的录音")));
    // Any error status will do here; what counts is that it is not a success and that the text
    // arrives as plain text, without JSON quotes.
    EXPECT_GE(err.status, 400);
    EXPECT_EQ(err.content_type.rfind("text/plain", 0), 0u);
    EXPECT_EQ(err.body, "没有进行中的录音");
}

// The library's own writer gives 5.960555000000001e-08 for the double nearest 5.960555e-08.
TEST(EncodeReply, FloatsAsShortestRoundTrip) {
    // 1.0 keeps its ".0", so a whole-numbered double is still written as a floating-point number.
    EXPECT_EQ(encode_reply(Reply(Json::array({0.1, 5.960555e-08, 1.0}))).body,
              "[0.1,5.960555e-08,1.0]");
}

// A lone 0xff is never valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the reply
// stays a 200 instead of ending in an exception.
TEST(EncodeReply, InvalidUtf8NeverThrows) {
    // The literal is split because a hex escape takes every hex digit that follows, and "b" is
    // one.
    const IpcResponse r = encode_reply(Reply(Json(std::string("a\xff"
                                                              "b"))));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "\"a\xEF\xBF\xBD"
                      "b\"");
}

} // namespace
} // namespace lumaro
