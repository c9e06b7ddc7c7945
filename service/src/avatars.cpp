/*
 * Makes the default avatar pictures in memory. draw_default_avatar fills an RGBA buffer with a
 * head circle and a body circle. encode_png_rgba wraps that buffer as PNG: a signature, IHDR, one
 * compressed IDAT, then IEND. Avatars::lookup maps the three known paths to a size and keeps each
 * size's bytes after the first request.
 */
#include "avatars.h"

#include <gio/gio.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace qs {

namespace {

std::uint32_t crc32(const std::string& data) {
  // The 256-entry table is built once, on the first call, and the loop below then consumes one
  // byte per step.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::uint32_t v) {
  // Writes the most significant byte first, as PNG requires.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  // The length counts only the data, while the CRC covers the type and the data.
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put_u32(png, crc32(body));
}

std::string zlib_compress(const std::string& raw) {
  g_autoptr(GZlibCompressor) z = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
  // One convert call must finish. The buffer holds the input size plus 1% plus 1024 bytes; if the
  // output does not fit, the result is not FINISHED and the function throws.
  std::string out(raw.size() + raw.size() / 100 + 1024, '\0');
  gsize read = 0, written = 0;
  g_autoptr(GError) error = nullptr;
  auto result = g_converter_convert(G_CONVERTER(z), raw.data(), raw.size(), out.data(), out.size(),
                                    G_CONVERTER_INPUT_AT_END, &read, &written, &error);
  if (result != G_CONVERTER_FINISHED) throw std::runtime_error("PNG compression failed");
  out.resize(written);
  return out;
}

}  // namespace

std::string encode_png_rgba(int width, int height, const std::string& rgba) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
  // Each row gets a zero filter byte in front, so width 2 and height 1 give 9 raw bytes. `rgba`
  // must hold width*height*4 bytes, rows from top to bottom.
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(rgba, static_cast<std::size_t>(y) * width * 4, static_cast<std::size_t>(width) * 4);
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_u32(ihdr, static_cast<std::uint32_t>(width));
  put_u32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bit, RGBA, deflate, no filter set, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", zlib_compress(raw));
  chunk(png, "IEND", "");
  return png;
}

std::string draw_default_avatar(int size) {
  std::string rgba(static_cast<std::size_t>(size) * size * 4, '\0');
  const double s = size;
  const double head_x = 0.5 * s, head_y = 0.38 * s, head_r = 0.18 * s;
  const double body_x = 0.5 * s, body_y = 0.95 * s, body_r = 0.36 * s;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Each pixel is tested at its centre. For size 45 the head is centred at (22.5, 17.1) with
      // radius 8.1, and the body circle is centred at y 42.75 with radius 16.2, so the bottom edge
      // cuts it off.
      const double px = x + 0.5, py = y + 0.5;
      bool figure = std::hypot(px - head_x, py - head_y) <= head_r || std::hypot(px - body_x, py - body_y) <= body_r;
      unsigned char r = figure ? 0x9A : 0xDD, g = figure ? 0xA5 : 0xE2, b = figure ? 0xB1 : 0xE8;
      auto* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = static_cast<char>(r);
      p[1] = static_cast<char>(g);
      p[2] = static_cast<char>(b);
      p[3] = static_cast<char>(0xFF);
    }
  }
  return encode_png_rgba(size, size, rgba);
}

std::optional<std::string> Avatars::lookup(const std::string& path) {
  static const std::map<std::string, int> sizes = {{"/avatars/default-avatar-45.webp", 45},
                                                   {"/avatars/default-avatar-150.webp", 150},
                                                   {"/avatars/default-avatar-420.webp", 420}};
  auto it = sizes.find(path);
  if (it == sizes.end()) return std::nullopt;
  // An empty entry means that size has not been drawn yet. Each size is drawn once, and later
  // calls return a copy of the stored bytes.
  auto& png = cache_[it->second];
  if (png.empty()) png = draw_default_avatar(it->second);
  return png;
}

}  // namespace qs
