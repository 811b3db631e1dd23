#pragma once

#include "support/command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

// Reads a command's arguments by field name and type. Every failure is the shell's text
// "invalid args `{field}` for command `{command}`: {reason}".
class CommandArgs {
  public:
    explicit CommandArgs(CommandRequest& request) : request_(request) {}

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<std::optional<std::vector<std::string>>> optional_text_list(std::string_view key) const;
    Result<std::uint64_t> unsigned_size(std::string_view key) const;
    Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    // An object argument (absent or null gives nullopt).
    Result<std::optional<Json>> optional_object(std::string_view key) const;
    // The byte array: the raw body when one came, else a JSON array of integers 0..255.
    // The raw body is moved out, so ask once.
    Result<Bytes> bytes(std::string_view key);

    Error invalid(std::string_view key, std::string_view reason) const;

  private:
    const Json* find(std::string_view key) const;
    Error missing(std::string_view key) const;

    CommandRequest& request_;
};

// How a JSON value reads in a type-mismatch reason: "integer `5`", "string \"a\"", "map".
std::string describe_json_value(const Json& value);

// Value readers for nested objects; a failure carries only the reason text.
Result<std::string> read_json_text(const Json& value);
Result<std::uint64_t> read_json_unsigned(const Json& value, std::uint64_t max,
                                         std::string_view type_name);

} // namespace lumaro
