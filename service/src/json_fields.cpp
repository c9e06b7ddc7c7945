/*
 * Reads typed members out of parsed request bodies and query strings, throwing a 400 ApiError
 * built by member_error when a member has the wrong type, is missing where required, or is too
 * long. The req_ readers wrap the opt_ readers and add only the "is required" case. Length limits
 * are counted in UTF-8 characters through characters(). Small checks for contact values (trim,
 * lower, email and phone shape) sit alongside.
 */
#include "json_fields.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qs {

namespace {
// Counts UTF-8 characters, not bytes, over the whole string including any embedded zero bytes.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}
}  // namespace

// For key "name" and "is required" the body becomes {"ERR_CODE": "BODY_NOT_VALID", "detail":
// "`name` is required", "name": ["is required"]}.
ApiError member_error(const char* key, const std::string& what) {
  ApiError e = bad_request("`" + std::string(key) + "` " + what);
  e.body[key] = Json::array({what});
  return e;
}

std::optional<std::string> opt_string(const Json& body, const char* key, std::size_t max_len) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw member_error(key, "must be a string");
  const auto& s = it->get_ref<const std::string&>();
  // Limits count characters, not bytes (parsed strings are valid UTF-8).
  if (s.size() > max_len && characters(s) > max_len) throw member_error(key, "is too long");
  return s;
}

std::string req_string(const Json& body, const char* key, std::size_t max_len) {
  auto v = opt_string(body, key, max_len);
  if (!v) throw member_error(key, "is required");
  return *v;
}

std::optional<std::int64_t> opt_int(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // Only integer JSON numbers pass; 1.0 and "1" are both a 400.
  if (!it->is_number_integer()) throw member_error(key, "must be an integer");
  return it->get<std::int64_t>();
}

std::int64_t req_int(const Json& body, const char* key) {
  auto v = opt_int(body, key);
  if (!v) throw member_error(key, "is required");
  return *v;
}

std::optional<bool> opt_bool(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw member_error(key, "must be a boolean");
  return it->get<bool>();
}

std::int64_t id_value(const Json& value) {
  std::int64_t id = 0;
  if (value.is_number_integer()) {
    id = value.get<std::int64_t>();
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // The whole text must parse: "42" gives 42, while "42a", "" and values beyond int64 give 0;
    // "-3" parses as -3 and the final check turns it into 0.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) id = 0;
  }
  return id > 0 ? id : 0;
}

std::optional<std::string> opt_chars(const Json& body, const char* key, std::size_t max_chars) {
  constexpr std::size_t kMaxUtf8Bytes = 4;  // per character
  // opt_string gets a limit four times larger so that outer white space, removed below, does not
  // count against max_chars; e.g. with max_chars 10, a 12-character value with 2 outer blanks
  // passes.
  auto value = opt_string(body, key, max_chars * kMaxUtf8Bytes);
  if (!value) return value;
  std::string text = trim(*value);
  if (characters(text) > max_chars)
    throw member_error(key, "must be at most " + std::to_string(max_chars) + " characters");
  return text;
}

std::string query_text(const Request& req, const char* key, std::size_t max_len) {
  auto it = req.query.find(key);
  if (it == req.query.end()) return {};
  std::string text = trim(it->second);
  if (characters(text) > max_len) throw member_error(key, "is too long");
  return text;
}

std::string trim(const std::string& text) {
  // Only ASCII space, tab, CR and LF are trimmed; an all-blank text gives "".
  auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

std::string lower(const std::string& text) {
  std::string out = text;
  // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool valid_email(const std::string& email) {
  if (email.size() < 3 || email.size() > 254) return false;
  auto at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) return false;
  std::string domain = email.substr(at + 1);
  auto dot = domain.find('.');
  if (domain.empty() || dot == std::string::npos || dot == 0 || domain.back() == '.') return false;
  return std::none_of(email.begin(), email.end(),
                      [](unsigned char c) { return std::isspace(c) || std::iscntrl(c); });
}

bool valid_phone(const std::string& phone) {
  // "+" plus 10 to 15 digits makes 11 to 16 bytes in all; "+12345678901" passes.
  if (phone.size() < 11 || phone.size() > 16 || phone[0] != '+') return false;
  return std::all_of(phone.begin() + 1, phone.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace qs
