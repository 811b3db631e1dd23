/*
 * Looks up one argument of a command by key, checks its JSON type and range, and turns a mismatch
 * into an error naming the key and the command. The typed getters go through find, then hand the
 * value to a read_json reader or test its type themselves. The readers know nothing of the key, so
 * a getter wraps their reason with invalid. Required getters tell an absent key from a null one,
 * while optional getters treat both as no value.
 */
#include "support/command_args.h"

#include <limits>

namespace lumaro {

namespace {

// Takes find's result as it comes, so the null pointer is tested before the value is touched.
bool absent(const Json* v) {
    return v == nullptr || v->is_null();
}

} // namespace

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from signed integers: a value above the int64 maximum would print as negative if
    // read as one.
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

Result<std::string> read_json_text(const Json& value) {
    if (!value.is_string())
        return fail("invalid type: " + describe_json_value(value) + ", expected a string");
    return value.get<std::string>();
}

Result<std::uint64_t> read_json_unsigned(const Json& value, std::uint64_t max,
                                         std::string_view type_name) {
    // The library's parser stores non-negative integers as unsigned, but a Json built from a C++
    // int is signed, so both forms are let in. The unsigned test comes first, so large values
    // never pass through int64.
    if (value.is_number_unsigned() ||
        (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        const auto n = value.get<std::uint64_t>();
        if (n > max)
            return fail("invalid value: " + describe_json_value(value) + ", expected " +
                        std::string(type_name));
        return n;
    }
    // Only negative integers get here, since is_number_integer also holds for the unsigned kind.
    // With type_name "u32", -1 gives "invalid value: integer `-1`, expected u32", while 5.0 is a
    // float and falls through to "invalid type".
    if (value.is_number_integer())
        return fail("invalid value: " + describe_json_value(value) + ", expected " +
                    std::string(type_name));
    return fail("invalid type: " + describe_json_value(value) + ", expected " +
                std::string(type_name));
}

// The pointer refers into the request's own arguments, so it is good only while they stay
// unchanged. Arguments that are not an object act as if every key were absent.
const Json* CommandArgs::find(std::string_view key) const {
    if (!request_.args.is_object())
        return nullptr;
    auto it = request_.args.find(key);
    return it == request_.args.end() ? nullptr : &*it;
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + request_.name +
                "`: " + std::string(reason));
}

Error CommandArgs::missing(std::string_view key) const {
    return invalid(key, "command " + request_.name + " missing required key " + std::string(key));
}

// A null value is present, so it fails as "invalid type: null, expected a string" and not as a
// missing key.
Result<std::string> CommandArgs::text(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr)
        return missing(key);
    auto r = read_json_text(*v);
    if (!r)
        return invalid(key, r.error());
    return r;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const Json* v = find(key);
    if (absent(v))
        return std::optional<std::string>{};
    auto r = read_json_text(*v);
    if (!r)
        return invalid(key, r.error());
    return std::optional<std::string>(std::move(r).value());
}

Result<std::optional<std::vector<std::string>>>
CommandArgs::optional_text_list(std::string_view key) const {
    const Json* v = find(key);
    if (absent(v))
        return std::optional<std::vector<std::string>>{};
    if (!v->is_array())
        return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected a sequence");
    std::vector<std::string> out;
    out.reserve(v->size());
    // One bad item fails the whole list, and null inside the list is bad too: only the list itself
    // may be null.
    for (const auto& item : *v) {
        auto r = read_json_text(item);
        if (!r)
            return invalid(key, r.error());
        out.push_back(std::move(r).value());
    }
    return std::optional<std::vector<std::string>>(std::move(out));
}

Result<std::uint64_t> CommandArgs::unsigned_size(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr)
        return missing(key);
    auto r = read_json_unsigned(*v, std::numeric_limits<std::uint64_t>::max(), "usize");
    if (!r)
        return invalid(key, r.error());
    return r;
}

Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
    const Json* v = find(key);
    if (absent(v))
        return std::optional<std::uint32_t>{};
    auto r = read_json_unsigned(*v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!r)
        return invalid(key, r.error());
    // The narrowing loses nothing, because the reader has already refused values above the 32-bit
    // maximum.
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*r));
}

Result<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const {
    const Json* v = find(key);
    if (absent(v))
        return std::optional<bool>{};
    if (!v->is_boolean())
        return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected a boolean");
    return std::optional<bool>(v->get<bool>());
}

Result<std::optional<Json>> CommandArgs::optional_object(std::string_view key) const {
    const Json* v = find(key);
    if (absent(v))
        return std::optional<Json>{};
    if (!v->is_object())
        return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected a map");
    return std::optional<Json>(*v);
}

Result<Bytes> CommandArgs::bytes(std::string_view key) {
    // Only the key "data" can be answered from the raw body; it then wins over a JSON member of
    // the same name.
    if (key == "data" && request_.raw_data) {
        Bytes out = std::move(*request_.raw_data);
        // Moving the bytes out leaves the optional engaged, so it is cleared. A second call then
        // looks in the JSON arguments and does not return a moved-from vector.
        request_.raw_data.reset();
        return out;
    }
    const Json* v = find(key);
    if (v == nullptr)
        return missing(key);
    if (!v->is_array())
        return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected a sequence");
    Bytes out;
    out.reserve(v->size());
    for (const auto& item : *v) {
        // The limit makes the later cast to a byte exact: 255 passes, 256 fails the call.
        auto r = read_json_unsigned(item, 255, "u8");
        if (!r)
            return invalid(key, r.error());
        out.push_back(static_cast<std::uint8_t>(*r));
    }
    return out;
}

} // namespace lumaro
