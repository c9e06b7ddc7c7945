// Serving the largest document (lookup + brotli expansion) against a raw brotli decode of the same
// bytes. Prints figures only.
#include <brotli/decode.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "document_table.h"

namespace {
template <typename F>
double best_microseconds(int rounds, F&& body) {
  // Starts far above any measured time so the first round always sets the minimum; keeping the
  // best round means one slow round does not count.
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (elapsed < best) best = elapsed;
  }
  return best;
}
}  // namespace

int main() {
  const auto& table = quorbit::embedded_document_table();
  std::string_view largest;
  std::uint32_t largest_size = 0;
  // Walks every key and keeps the one with the largest expanded size; on a tie the first one found
  // stays.
  for (const auto path : table.paths()) {
    const auto document = table.find(path);
    if (document->expanded_size > largest_size) {
      largest_size = document->expanded_size;
      largest = path;
    }
  }
  // The query sends resolve through normalise_request_path, as a real request would, and still
  // reaches the same key.
  const std::string request = std::string(largest) + "?v=3";
  // Every result is added to sink and the exit status depends on it, so neither timed body
  // produces an unused result.
  std::size_t sink = 0;
  const double served = best_microseconds(50, [&] {
    const auto document = table.resolve(request);
    sink += quorbit::expand(*document)->size();
  });
  const auto document = *table.find(largest);
  // The output buffer is allocated once outside the timing, so the raw figure leaves out the
  // allocation and lookup that the served figure includes.
  std::string out(document.expanded_size, '\0');
  const double raw = best_microseconds(50, [&] {
    size_t size = out.size();
    BrotliDecoderDecompress(document.compressed.size(), reinterpret_cast<const uint8_t*>(document.compressed.data()),
                            &size, reinterpret_cast<uint8_t*>(out.data()));
    sink += size;
  });
  std::printf("largest document: %.*s (%u bytes expanded, %zu compressed)\n", static_cast<int>(largest.size()),
              largest.data(), document.expanded_size, document.compressed.size());
  std::printf("serve (lookup + expand): %.1f us; raw brotli decode: %.1f us; ratio %.3f\n", served, raw,
              served / raw);
  std::printf("table: %u documents, %llu bytes compressed, %llu bytes expanded\n", table.size(),
              static_cast<unsigned long long>(table.compressed_bytes()),
              static_cast<unsigned long long>(table.expanded_bytes()));
  return sink == 0;
}
