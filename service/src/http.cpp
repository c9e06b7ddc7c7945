/*
 * Builds the transport-neutral answers and errors that handlers produce, guards JSON parsing
 * against deep nesting, and matches percent-encoded request paths against route patterns. A
 * handler either returns a Response made by json, bytes or deferred, or throws an ApiError from
 * one of the error helpers, whose status, body and headers the dispatcher turns into an answer. A
 * deferred Response carries a LaterAnswer, which holds the answer and the network layer's sink
 * until both exist and then delivers once. PathPattern splits its text once when built; match and
 * overlaps compare segment by segment, with "..._id" parameters limited to digits.
 */
#include "http.h"

#include <glib.h>

#include <memory>

namespace qs {

// Lookup is exact, so the caller must pass the name already lower-cased; a missing header and an
// empty one both come back as an empty string.
std::string Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

Response Response::json(int status, const Json& body) {
  Response r;
  r.status = status;
  // Compact output (indent -1); the replace handler puts U+FFFD in place of invalid UTF-8 inside
  // strings instead of throwing, so a bad string cannot turn building an answer into an exception.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

Response Response::bytes(int status, std::string content_type, std::string data) {
  Response r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.body = std::move(data);
  return r;
}

Response Response::deferred(std::shared_ptr<LaterAnswer> answer) {
  Response r;
  r.later = std::move(answer);
  return r;
}

// Only the first call is kept; later ones return without touching the stored answer.
void LaterAnswer::finish(Response resp) {
  if (finished_) return;
  finished_ = true;
  answer_ = std::move(resp);
  deliver();
}

// finish and on_finish may come in either order: each stores its half and calls deliver, which
// goes ahead only once both are present.
void LaterAnswer::on_finish(std::function<void(Response)> sink) {
  sink_ = std::move(sink);
  deliver();
}

void LaterAnswer::add_decoration(std::function<void(Response&)> decorate) {
  decorations_.push_back(std::move(decorate));
}

// Decorations run in the order added, just before the single hand-off; one added after delivery is
// never applied, and answer_ is left moved-from.
void LaterAnswer::deliver() {
  if (!finished_ || !sink_ || delivered_) return;
  delivered_ = true;
  for (const auto& decorate : decorations_) decorate(answer_);
  sink_(std::move(answer_));
}

ApiError::ApiError(int status_code, Json error_body)
    : std::runtime_error("API error " + std::to_string(status_code)),
      status(status_code),
      body(std::move(error_body)) {}

ApiError bad_request(const std::string& detail) {
  return ApiError(400, {{"ERR_CODE", "BODY_NOT_VALID"}, {"detail", detail}});
}

ApiError field_error(const std::string& field, const std::string& text) {
  return ApiError(400, {{field, Json::array({text})}});
}

ApiError non_field_error(const std::string& text) {
  return ApiError(400, {{"non_field_errors", Json::array({text})}});
}

ApiError unauthorized(const std::string& detail) {
  return ApiError(401, {{"detail", detail}, {"code", "token_not_valid"}});
}

ApiError forbidden(const std::string& detail) { return ApiError(403, {{"detail", detail}}); }

ApiError not_found(const std::string& detail) { return ApiError(404, {{"detail", detail}}); }

ApiError too_many_requests(const std::string& detail, std::int64_t retry_after_seconds) {
  ApiError e(429, {{"detail", detail}, {"retry_after", retry_after_seconds}});
  // The same number goes in the body and the header, e.g. 30 gives "retry_after": 30 and
  // "Retry-After: 30".
  e.headers.emplace_back("Retry-After", std::to_string(retry_after_seconds));
  return e;
}

namespace {
// True when brackets outside strings nest deeper than `max_depth`. Malformed text is left to the parser.
bool nests_deeper_than(const std::string& text, int max_depth) {
  int depth = 0;
  // Escapes are tracked only inside strings, so a backslash-quote does not end a string and
  // brackets inside strings are never counted: ["[[["] has depth 1.
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first bracket past the limit: with max_depth 2, "[[[1]]]" returns true at its
      // third "[".
      if (++depth > max_depth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace

ParsedJson parse_json(const std::string& text, int max_depth) {
  ParsedJson out;
  // Checked before parsing so that deep text never reaches the parser; too_deep tells this refusal
  // apart from text that is simply not JSON.
  if (nests_deeper_than(text, max_depth)) {
    out.value = Json(Json::value_t::discarded);
    out.too_deep = true;
    return out;
  }
  out.value = Json::parse(text, nullptr, false);
  return out;
}

// Empty segments are dropped, so "/a//b/" and "a/b" both give ["a", "b"]; whether the path ended
// in "/" has to be read separately.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<std::string> percent_decode(const std::string& text) {
  // "/" is passed as a character that may not appear escaped, so "%2F" fails like a malformed
  // escape and gives nullopt rather than a segment containing "/".
  g_autofree char* decoded = g_uri_unescape_string(text.c_str(), "/");
  if (!decoded) return std::nullopt;
  return std::string(decoded);
}

// segments_ and trailing_slash_ are computed from text_, which works because text_ is declared
// first and so is initialised first.
PathPattern::PathPattern(std::string pattern)
    : text_(std::move(pattern)), segments_(split_path(text_)), trailing_slash_(!text_.empty() && text_.back() == '/') {}

namespace {
bool is_parameter(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}
// A parameter named "..._id" is a numeric id and matches digits only, so that "/m/chat/{chat_id}/x/" and
// "/m/{chat_id}/message/{message_id}/" can live side by side.
bool is_id_parameter(const std::string& segment) {
  // The size test excludes "{_id}" (five characters), so at least one character must come before
  // "_id".
  return is_parameter(segment) && segment.size() > 5 && segment.compare(segment.size() - 4, 4, "_id}") == 0;
}
bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}
// Whether some path segment matches both pattern segments.
bool segments_overlap(const std::string& a, const std::string& b) {
  // An id parameter against a literal overlaps only when the literal is all digits: "{chat_id}"
  // and "message" do not overlap, "{name}" and "message" do.
  if (a == b) return true;
  if (is_parameter(a) && is_parameter(b)) return true;
  if (is_parameter(a)) return !is_id_parameter(a) || all_digits(b);
  if (is_parameter(b)) return !is_id_parameter(b) || all_digits(a);
  return false;
}
}  // namespace

bool PathPattern::overlaps(const PathPattern& other) const {
  // Patterns with different segment counts or different trailing slashes can never match the same
  // path.
  if (segments_.size() != other.segments_.size() || trailing_slash_ != other.trailing_slash_) return false;
  for (std::size_t i = 0; i < segments_.size(); ++i)
    if (!segments_overlap(segments_[i], other.segments_[i])) return false;
  return true;
}

bool PathPattern::match(const std::string& path, std::map<std::string, std::string>& params) const {
  // A missing (or extra) slash is a different address.
  if (path.empty() || (path.back() == '/') != trailing_slash_) return false;
  auto parts = split_path(path);
  if (parts.size() != segments_.size()) return false;
  // Captures go into a local map and replace params only on success, so a failed match leaves the
  // caller's map as it was.
  std::map<std::string, std::string> found;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& seg = segments_[i];
    if (is_parameter(seg)) {
      auto value = percent_decode(parts[i]);
      // The id rule is applied to the decoded text, so "%31%32" matches "{chat_id}" as "12".
      if (!value || value->empty() || (is_id_parameter(seg) && !all_digits(*value))) return false;
      // Stored under the name without braces: "{key_id}" is stored as "key_id".
      found[seg.substr(1, seg.size() - 2)] = *value;
    } else if (seg != parts[i]) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

}  // namespace qs
