/*
 * Supplies randomness, encodings and the HS256 token format. random_bytes loops on getrandom until
 * every byte is filled, and random_hex and random_code turn those bytes into identifiers and codes
 * that people type. TokenSigner::sign base64url-encodes a fixed header and the JSON payload, then
 * appends the base64url of the raw HMAC-SHA-256 of "header.payload" under the secret. verify
 * recomputes that MAC, compares it in constant time, and only then decodes the payload and checks
 * exp. load_or_create_secret keeps one 64-character secret per data directory, written through a
 * temporary file and a rename.
 */
#include "tokens.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/random.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <chrono>

namespace qs {

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    // getrandom may return fewer bytes than asked, or fail with EINTR on a signal. The loop
    // resumes at got until all n bytes are filled.
    ssize_t r = getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  static const char* digits = "0123456789abcdef";
  std::string raw = random_bytes(bytes), out;
  for (unsigned char c : raw) {
    // Each byte becomes two digits, high nibble first, so random_hex(8) yields 16 characters.
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string random_code(std::size_t length) {
  static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 symbols, no O/0/I/1
  std::string raw = random_bytes(length), out;
  // 256 is a multiple of 32, so c % 32 gives each symbol exactly 8 byte values and keeps the code
  // uniform. Each symbol carries 5 bits, so 6 symbols give 30 bits.
  for (unsigned char c : raw) out.push_back(alphabet[c % alphabet.size()]);
  return out;
}

std::string hmac_sha256_hex(const std::string& key, const std::string& data) {
  g_autofree char* hex =
      g_compute_hmac_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size(),
                              reinterpret_cast<const guchar*>(data.data()), data.size());
  // The lower-case hex digest (64 digits for SHA-256) is copied into the result before g_autofree
  // frees it.
  return hex;
}

bool constant_time_equal(const std::string& a, const std::string& b) {
  // Timing reveals only whether the lengths match. Every byte pair is visited wherever the first
  // difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string base64url_encode(const std::string& data) {
  g_autofree char* b64 = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string out;
  // + and / become - and _, and = padding is dropped. For example, "a" encodes to "YQ" rather than
  // "YQ==".
  for (const char* p = b64; *p; ++p) {
    if (*p == '+') out.push_back('-');
    else if (*p == '/') out.push_back('_');
    else if (*p != '=') out.push_back(*p);
  }
  return out;
}

std::optional<std::string> base64url_decode(const std::string& text) {
  std::string b64;
  for (char c : text) {
    if (c == '-') b64.push_back('+');
    else if (c == '_') b64.push_back('/');
    else if (g_ascii_isalnum(c)) b64.push_back(c);
    else return std::nullopt;
  }
  // A length of 1 mod 4 cannot come from any byte count. Other lengths are padded back to a
  // multiple of 4 before decoding.
  if (b64.size() % 4 == 1) return std::nullopt;
  while (b64.size() % 4) b64.push_back('=');
  gsize len = 0;
  g_autofree guchar* raw = g_base64_decode(b64.c_str(), &len);
  return std::string(reinterpret_cast<const char*>(raw), len);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string load_or_create_secret(const std::string& data_dir) {
  g_autofree char* path = g_build_filename(data_dir.c_str(), "secret.key", nullptr);
  {
    // Only the first word of the file is read. If the file is missing or that word is not 64
    // characters long, a new secret is made and written over secret.key.
    std::ifstream in(path);
    std::string hex;
    if (in >> hex && hex.size() == 64) return hex;
  }
  std::string hex = random_hex(32);
  std::string tmp = std::string(path) + ".tmp";
  int fd = g_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write the signing secret in " + data_dir);
  std::string line = hex + "\n";
  // The write and the fsync must both succeed before the rename, so a partly written file is never
  // renamed onto secret.key.
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
  close(fd);
  if (!ok || g_rename(tmp.c_str(), path) != 0)
    throw std::runtime_error("cannot write the signing secret in " + data_dir);
  return hex;
}

std::string TokenSigner::sign(const nlohmann::json& payload) const {
  std::string head = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = base64url_encode(payload.dump());
  std::string input = head + "." + body;
  return input + "." + sign_input_mac(input);
}

std::optional<nlohmann::json> TokenSigner::verify(const std::string& token) const {
  // Tokens longer than 4096 characters are refused before any MAC work.
  if (token.size() > 4096) return std::nullopt;
  auto dot1 = token.find('.');
  auto dot2 = dot1 == std::string::npos ? std::string::npos : token.find('.', dot1 + 1);
  // Exactly two dots are required, so tokens with one dot or with four parts are refused.
  if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos) return std::nullopt;
  std::string input = token.substr(0, dot2);
  auto expected = sign_input_mac(input);
  // The MAC is checked before the payload is decoded, so content that is not signed is never
  // parsed. The header is covered by the MAC but never read.
  if (!constant_time_equal(expected, token.substr(dot2 + 1))) return std::nullopt;
  auto body = base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!body) return std::nullopt;
  // With exceptions off, parse yields a discarded value for bad JSON, which fails the is_object
  // test below.
  auto payload = nlohmann::json::parse(*body, nullptr, false);
  if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number_integer()) return std::nullopt;
  // A token whose exp equals now already counts as expired.
  if (payload["exp"].get<std::int64_t>() <= now_seconds()) return std::nullopt;
  return payload;
}

std::string TokenSigner::sign_input_mac(const std::string& input) const {
  std::string mac_hex = hmac_sha256_hex(secret_, input);
  std::string mac;
  // The hex digest is turned back into its 32 raw bytes before base64url, which gives a
  // 43-character signature.
  for (std::size_t i = 0; i + 1 < mac_hex.size(); i += 2)
    mac.push_back(static_cast<char>(std::stoi(mac_hex.substr(i, 2), nullptr, 16)));
  return base64url_encode(mac);
}

}  // namespace qs
