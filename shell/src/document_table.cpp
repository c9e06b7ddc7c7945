/*
 * Looks documents up in the generated perfect-hash table and expands them. find hashes a path to a
 * bucket, uses that bucket's seed to pick one slot, and accepts the slot only when its stored key
 * equals the path; resolve normalises a request path and tries find on a fixed list of candidates.
 * The totals, paths and is_consistent walk every slot and skip empty ones, those with key_length
 * 0.
 */
#include "document_table.h"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <utility>

namespace quorbit {

std::optional<Document> DocumentTable::find(std::string_view path) const {
  // With no documents the counts may be zero, and bucket_of would then divide by zero.
  if (data_.document_count == 0) return std::nullopt;
  const auto seed = data_.bucket_seeds[bucket_of(data_.shape, path)];
  const auto& entry = data_.slots[slot_of(data_.shape, seed, path)];
  // Every path, known or not, lands in some slot, so an empty slot or a different stored key means
  // not found.
  if (entry.key_length == 0) return std::nullopt;
  const auto* key_start = reinterpret_cast<const char*>(data_.blob.data()) + entry.key_offset;
  const std::string_view key(key_start, entry.key_length);
  if (key != path) return std::nullopt;
  return Document{key, data_.blob.subspan(entry.data_offset, entry.compressed_size), entry.expanded_size};
}

std::optional<Document> DocumentTable::resolve(std::string_view request_path) const {
  const std::string path = normalise_request_path(request_path);
  if (auto found = find(path)) return found;

  // Fall-backs in order; each step is noted with the path not found and the path tried next.
  std::string previous = path;
  // The trailing slash is dropped, so "/docs/" and "/docs" both try "/docs/index.html", then
  // "/docs.html".
  const std::string base = (!path.empty() && path.back() == '/') ? path.substr(0, path.size() - 1) : path;
  // The last candidate is the entry document, so routes such as "/chats/chat/12" get
  // "/index.html".
  for (const std::string& candidate : {base + "/index.html", base + ".html", std::string("/index.html")}) {
    g_debug("document %s not found, trying %s", previous.c_str(), candidate.c_str());
    if (auto found = find(candidate)) return found;
    previous = candidate;
  }
  return std::nullopt;
}

std::uint64_t DocumentTable::compressed_bytes() const {
  std::uint64_t total = 0;
  // Only occupied slots count.
  for (const auto& entry : data_.slots) total += entry.key_length ? entry.compressed_size : 0;
  return total;
}

std::uint64_t DocumentTable::expanded_bytes() const {
  std::uint64_t total = 0;
  for (const auto& entry : data_.slots) total += entry.key_length ? entry.expanded_size : 0;
  return total;
}

std::vector<std::string_view> DocumentTable::paths() const {
  std::vector<std::string_view> result;
  result.reserve(data_.document_count);
  for (const auto& entry : data_.slots) {
    if (entry.key_length == 0) continue;
    result.emplace_back(reinterpret_cast<const char*>(data_.blob.data()) + entry.key_offset, entry.key_length);
  }
  return result;
}

bool DocumentTable::is_consistent() const {
  // find uses both counts as modulo divisors, so a non-empty table needs them non-zero.
  if (data_.document_count > 0 && (data_.shape.bucket_count == 0 || data_.shape.slot_count == 0)) return false;
  if (data_.bucket_seeds.size() != data_.shape.bucket_count || data_.slots.size() != data_.shape.slot_count) {
    return false;
  }
  std::uint32_t occupied = 0;
  const std::uint64_t blob_size = data_.blob.size();
  for (const auto& entry : data_.slots) {
    if (entry.key_length == 0) continue;
    ++occupied;
    // Sums are formed in 64 bits so an offset near 2^32 plus a length cannot wrap around and seem
    // to end inside the blob.
    if (std::uint64_t{entry.key_offset} + entry.key_length > blob_size) return false;
    if (std::uint64_t{entry.data_offset} + entry.compressed_size > blob_size) return false;
  }
  return occupied == data_.document_count;
}

std::optional<std::string> expand(const Document& document) {
  std::string out(document.expanded_size, '\0');
  size_t decoded_size = out.size();
  // One-shot decode: the expanded size is known, so the output buffer is allocated once.
  const auto result = BrotliDecoderDecompress(document.compressed.size(),
                                              reinterpret_cast<const uint8_t*>(document.compressed.data()),
                                              &decoded_size, reinterpret_cast<uint8_t*>(out.data()));
  // A stream that decodes to fewer bytes than recorded is refused like a failed one, so a wrong
  // expanded_size never yields a zero-padded string.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != out.size()) return std::nullopt;
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string normalise_request_path(std::string_view request_path) {
  // Everything from the first '?' or '#' on is dropped: "/docs?x=1#y" becomes "/docs".
  const auto end = request_path.find_first_of("?#");
  const std::string_view raw = request_path.substr(0, end);
  std::string path;
  path.reserve(raw.size() + 1);
  // A leading slash is added when missing, so "" becomes "/".
  if (raw.empty() || raw.front() != '/') path.push_back('/');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // '%' is decoded only when two hex digits follow: "a%20b" gives "a b", "%zz" stays as is. ".."
    // segments are not resolved.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int high = hex_value(raw[i + 1]);
      const int low = hex_value(raw[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(raw[i]);
  }
  return path;
}

std::string_view content_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  }};
  // Only a dot after the last slash starts an extension: "/dir.d/file" has none.
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  const auto extension = path.substr(dot);
  for (const auto& [known, type] : types) {
    // Lengths are compared first so ".js" does not match the start of ".json"; case is ignored, so
    // ".CSS" is found.
    if (extension.size() == known.size() &&
        g_ascii_strncasecmp(extension.data(), known.data(), known.size()) == 0) {
      return type;
    }
  }
  return {};
}

}  // namespace quorbit
