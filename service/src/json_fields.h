// Reading members of a request body with type checks; failures end the request with 400.
#pragma once

#include "http.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qs {

constexpr std::size_t kShortText = 255;
constexpr std::size_t kLongText = 64 * 1024;

// 400 naming the member: {"detail": "`key` what", key: [what]}.
ApiError member_error(const char* key, const std::string& what);

// Strings of at most `max_len` characters.
std::string req_string(const Json& body, const char* key, std::size_t max_len = kShortText);
std::optional<std::string> opt_string(const Json& body, const char* key, std::size_t max_len = kShortText);
// Absent and null members read as nullopt; a member of the wrong type is 400.
std::optional<std::int64_t> opt_int(const Json& body, const char* key);
std::int64_t req_int(const Json& body, const char* key);
std::optional<bool> opt_bool(const Json& body, const char* key);
// A positive id given as a number or as its decimal text (ids travel both ways); 0 for anything else.
std::int64_t id_value(const Json& value);

// A text member, trimmed, of at most max_chars characters (not bytes); absent and null read as nullopt.
std::optional<std::string> opt_chars(const Json& body, const char* key, std::size_t max_chars);

// A query parameter, trimmed ("" when absent); longer than max_len characters is a 400.
std::string query_text(const Request& req, const char* key, std::size_t max_len);

// Contact values.
std::string trim(const std::string& text);
std::string lower(const std::string& text);
bool valid_email(const std::string& email);
bool valid_phone(const std::string& phone);  // "+" and 10 to 15 digits

}  // namespace qs
