// Hash shared by the document-table generator and the lookup at run time. Both sides must agree
// bit for bit, so it lives in one header.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorbit {

// FNV-1a over the key, started from a seed-dependent basis; cheap and good enough for a few
// thousand short paths.
constexpr std::uint64_t seeded_hash(std::uint32_t seed, std::string_view key) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ (static_cast<std::uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  // Final avalanche so that the low bits used for the modulo depend on every byte.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  return hash;
}

// Two-level (hash and displace) perfect hash: the bucket of a key picks a seed, the seed picks
// the key's slot.
struct PerfectHashShape {
  std::uint32_t bucket_count;
  std::uint32_t slot_count;
};

constexpr std::uint32_t bucket_of(const PerfectHashShape& shape, std::string_view key) noexcept {
  return static_cast<std::uint32_t>(seeded_hash(0, key) % shape.bucket_count);
}

constexpr std::uint32_t slot_of(const PerfectHashShape& shape, std::uint32_t seed, std::string_view key) noexcept {
  return static_cast<std::uint32_t>(seeded_hash(seed, key) % shape.slot_count);
}

}  // namespace quorbit
