// Randomness, HMAC-SHA-256 and signed tokens (header.payload.signature, base64url, HS256).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qs {

std::string random_bytes(std::size_t n);        // from the kernel's CSPRNG
std::string random_hex(std::size_t bytes);
std::string random_code(std::size_t length);    // upper-case letters and digits without look-alikes
std::string hmac_sha256_hex(const std::string& key, const std::string& data);
bool constant_time_equal(const std::string& a, const std::string& b);
std::string base64url_encode(const std::string& data);
std::optional<std::string> base64url_decode(const std::string& text);
std::int64_t now_seconds();

// Loads the signing secret from DIR/secret.key, creating it (mode 0600) on first start.
std::string load_or_create_secret(const std::string& data_dir);

class TokenSigner {
 public:
  explicit TokenSigner(std::string secret) : secret_(std::move(secret)) {}

  std::string sign(const nlohmann::json& payload) const;
  // Checks the signature and the `exp` claim; yields the payload.
  std::optional<nlohmann::json> verify(const std::string& token) const;
  // Keyed digest for values that must not be stored in clear (one-time codes).
  std::string digest(const std::string& data) const { return hmac_sha256_hex(secret_, data); }

 private:
  std::string sign_input_mac(const std::string& input) const;
  std::string secret_;
};

}  // namespace qs
