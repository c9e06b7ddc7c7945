// The table of web documents compiled into the executable: every file of the web build, each
// brotli-compressed on its own, keyed by its absolute path, found through a perfect hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "perfect_hash.h"

namespace quorbit {

// One slot of the generated index. Offsets point into the table's blob.
struct DocumentEntry {
  std::uint32_t key_offset;
  std::uint32_t key_length;  // 0 marks an empty slot
  std::uint32_t data_offset;
  std::uint32_t compressed_size;
  std::uint32_t expanded_size;
};

// A read-only view of a generated table; the generated one lives for the whole process.
struct DocumentTableData {
  PerfectHashShape shape;
  std::span<const std::uint32_t> bucket_seeds;
  std::span<const DocumentEntry> slots;
  std::span<const std::byte> blob;
  std::uint32_t document_count;
};

struct Document {
  std::string_view path;  // the key it was found under
  std::span<const std::byte> compressed;
  std::uint32_t expanded_size;
};

class DocumentTable {
 public:
  explicit DocumentTable(const DocumentTableData& data) : data_(data) {}

  // Exact key lookup.
  std::optional<Document> find(std::string_view path) const;

  // The document a request path is answered with: the exact path, then path + "/index.html",
  // then path + ".html", else the entry document. The query and fragment are not part of the key.
  std::optional<Document> resolve(std::string_view request_path) const;

  std::uint32_t size() const { return data_.document_count; }
  std::uint64_t compressed_bytes() const;
  std::uint64_t expanded_bytes() const;
  std::vector<std::string_view> paths() const;

  // Integrity check run once at start-up: every occupied slot points inside the blob.
  bool is_consistent() const;

 private:
  const DocumentTableData& data_;
};

// The table of the web build, compiled into this executable (generated at build time).
const DocumentTable& embedded_document_table();

// Expands a compressed document; nullopt when the bytes are not a valid brotli stream of the
// recorded size.
std::optional<std::string> expand(const Document& document);

// Strips the query and fragment from a request path and percent-decodes it.
std::string normalise_request_path(std::string_view request_path);

// Content type for a path, from its extension; empty when the extension says nothing.
std::string_view content_type_for_path(std::string_view path);

}  // namespace quorbit
