// Transport-neutral request and response types, API errors and the route table matcher.
#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
  // A body written to disk while it arrived (routes that take uploads); `body` is then empty.
  std::string body_file;
  std::int64_t body_file_size = 0;
  std::string remote_ip;

  std::string header(const std::string& lower_name) const;
  bool has_body() const { return !body.empty() || body_file_size > 0; }
};

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::shared_ptr<GBytes>;
inline BytesPtr own_bytes(GBytes* bytes) { return BytesPtr(bytes, GBytesUnref()); }

class LaterAnswer;

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, sent instead of `body` without copying (stored files, mapped from disk).
  BytesPtr shared_body;
  // When set, the answer is given later (after a subprocess); everything else here is ignored.
  std::shared_ptr<LaterAnswer> later;

  static Response json(int status, const Json& body);
  static Response ok(const Json& body) { return json(200, body); }
  static Response bytes(int status, std::string content_type, std::string data);
  static Response deferred(std::shared_ptr<LaterAnswer> answer);
};

// An answer that a handler completes after it has returned. The network layer holds the request open and
// sends whatever finish() is given; the first finish() counts.
class LaterAnswer {
 public:
  void finish(Response resp);
  // Called with the answer once it is there (at once when it already is). Set once.
  void on_finish(std::function<void(Response)> sink);
  // Applied to the answer before it reaches the sink (headers every answer carries).
  void add_decoration(std::function<void(Response&)> decorate);
  bool finished() const { return finished_; }

 private:
  void deliver();
  bool finished_ = false;
  bool delivered_ = false;
  Response answer_;
  std::function<void(Response)> sink_;
  std::vector<std::function<void(Response&)>> decorations_;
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
// "_id" matches digits only. A pattern that ends with "/" matches only paths that do, and one that does not
// only paths that do not.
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
  bool trailing_slash_;
};

std::vector<std::string> split_path(const std::string& path);
std::optional<std::string> percent_decode(const std::string& text);

}  // namespace qs
