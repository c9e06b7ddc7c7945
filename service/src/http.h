// Transport-neutral request and response types, API errors and the route table matcher.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qs {

using Json = nlohmann::json;

struct Request {
  std::string method;
  std::string path;  // percent-encoded, as received
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string remote_ip;

  std::string header(const std::string& lower_name) const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static Response json(int status, const Json& body);
  static Response ok(const Json& body) { return json(200, body); }
  static Response bytes(int status, std::string content_type, std::string data);
};

// Thrown by handlers; the dispatcher turns it into a JSON answer and rolls the request back.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, Json body);
  int status;
  Json body;
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer
};

// Error bodies. Field errors are arrays of texts, keyed by field name.
ApiError bad_request(const std::string& detail);                      // 400, ERR_CODE BODY_NOT_VALID
ApiError field_error(const std::string& field, const std::string& text);  // 400, {field: [text]}
ApiError non_field_error(const std::string& text);                    // 400, {non_field_errors: [text]}
ApiError unauthorized(const std::string& detail = "Token is invalid or expired");
ApiError forbidden(const std::string& detail = "You do not have permission to perform this action.");
ApiError not_found(const std::string& detail = "Not found.");
// 429 with {"detail", "retry_after"} and a Retry-After header.
ApiError too_many_requests(const std::string& detail, std::int64_t retry_after_seconds);

// Bodies and frames may nest arrays and objects this deep; deeper input is refused before it is parsed.
inline constexpr int kMaxJsonDepth = 64;

struct ParsedJson {
  Json value;            // discarded when the text is not JSON or nests too deeply
  bool too_deep = false;
};
ParsedJson parse_json(const std::string& text, int max_depth = kMaxJsonDepth);

// Path patterns use "{name}" for one segment, e.g. "/key/v1/get-symmetric-keys/{key_id}/"; a name ending in
// "_id" matches digits only.
class PathPattern {
 public:
  explicit PathPattern(std::string pattern);
  // Matches a percent-encoded path; captured segments come back decoded.
  bool match(const std::string& path, std::map<std::string, std::string>& params) const;
  // True when some path matches both patterns ("{name}" matches any one segment).
  bool overlaps(const PathPattern& other) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> segments_;
};

std::vector<std::string> split_path(const std::string& path);
std::optional<std::string> percent_decode(const std::string& text);

}  // namespace qs
