/*
 * Works out what a file holds from its first bytes and builds the names and links stored files are
 * reached by. The MIME type is guessed by GLib from content alone, and the kind comes from the
 * type's prefix. Picture sizes come from PNG, GIF, JPEG, WebP and BMP headers or from ffprobe's
 * JSON, with quarter turns swapped in. Every header reader reads through Bytes and calls has
 * before its fixed-width reads, since those reads do no bounds check. Every size passes through
 * sized, which turns zero, negative and oversized sides into no size.
 */
#include "areas/storage/media.h"

#include "json_fields.h"

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

namespace qs {

namespace {

// Larger sides are not pictures anyone shows; such a header is read as no size.
constexpr int kMaxSide = 100000;

// Takes height before width. Zero, negative or over-kMaxSide sides give no size, so the readers
// below can pass raw header values.
std::optional<MediaSize> sized(std::int64_t height, std::int64_t width) {
  if (height <= 0 || width <= 0 || height > kMaxSide || width > kMaxSide) return std::nullopt;
  return MediaSize{static_cast<int>(height), static_cast<int>(width)};
}

// Read-only view of header bytes whose read helpers do no bounds check of their own. has compares
// n against size minus at only after at is known to be in range, so the subtraction cannot wrap.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : d_(data) {}
  bool has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  std::uint32_t u8(std::size_t at) const { return static_cast<unsigned char>(d_[at]); }
  std::uint32_t be16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
  std::uint32_t le16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
  std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
  std::uint32_t le24(std::size_t at) const { return le16(at) | u8(at + 2) << 16; }
  std::uint32_t le32(std::size_t at) const { return le16(at) | le16(at + 2) << 16; }
  bool is(std::size_t at, std::string_view text) const { return has(at, text.size()) && d_.substr(at, text.size()) == text; }
  std::size_t size() const { return d_.size(); }
  std::string_view view(std::size_t at, std::size_t n) const { return d_.substr(at, n); }

 private:
  std::string_view d_;
};

std::optional<MediaSize> png_size(const Bytes& b) {
  // Width is the big-endian word at 16 and height the one at 20, inside the IHDR chunk that
  // follows the signature.
  if (!b.is(0, "\x89PNG\r\n\x1a\n") || !b.is(12, "IHDR") || !b.has(16, 8)) return std::nullopt;
  return sized(b.be32(20), b.be32(16));
}

std::optional<MediaSize> gif_size(const Bytes& b) {
  if (!(b.is(0, "GIF87a") || b.is(0, "GIF89a")) || !b.has(6, 4)) return std::nullopt;
  return sized(b.le16(8), b.le16(6));
}

std::optional<MediaSize> bmp_size(const Bytes& b) {
  if (!b.is(0, "BM") || !b.has(14, 4)) return std::nullopt;
  const std::uint32_t header = b.le32(14);
  // A 12-byte header holds 16-bit sides, and headers of 40 bytes or more hold signed 32-bit ones.
  // Header sizes from 13 to 39 are refused.
  if (header == 12 && b.has(18, 4)) return sized(b.le16(20), b.le16(18));
  if (header < 40 || !b.has(18, 8)) return std::nullopt;
  const auto width = static_cast<std::int32_t>(b.le32(18));
  const auto height = static_cast<std::int32_t>(b.le32(22));  // negative: rows stored top-down
  return sized(std::abs(static_cast<std::int64_t>(height)), width);
}

std::optional<MediaSize> webp_size(const Bytes& b) {
  if (!b.is(0, "RIFF") || !b.is(8, "WEBP")) return std::nullopt;
  // Lossy form: width at 26 and height at 28, each a 14-bit field with the mask dropping the top
  // two bits of the word.
  if (b.is(12, "VP8 ") && b.has(20, 10) && b.is(23, "\x9d\x01\x2a"))
    return sized(b.le16(28) & 0x3fff, b.le16(26) & 0x3fff);
  // Lossless form: after the 0x2f byte, 28 bits hold width minus one and height minus one, 14 bits
  // each. Two all-zero fields give 1 by 1.
  if (b.is(12, "VP8L") && b.has(20, 5) && b.u8(20) == 0x2f) {
    const std::uint32_t bits = b.le32(21);
    return sized(((bits >> 14) & 0x3fff) + 1, (bits & 0x3fff) + 1);
  }
  if (b.is(12, "VP8X") && b.has(24, 6)) return sized(b.le24(27) + 1, b.le24(24) + 1);
  return std::nullopt;
}

// The EXIF orientation (1 to 8) in an APP1 segment's data, 1 when there is none.
int exif_orientation(const Bytes& seg) {
  // The TIFF header follows the six-byte prefix, with II meaning little-endian and MM big-endian.
  // The first directory's offset counts from the TIFF header, not from the segment.
  if (!seg.is(0, std::string_view("Exif\0\0", 6))) return 1;
  const std::size_t tiff = 6;
  const bool little = seg.is(tiff, "II");
  if (!little && !seg.is(tiff, "MM")) return 1;
  auto u16 = [&](std::size_t at) { return little ? seg.le16(at) : seg.be16(at); };
  auto u32 = [&](std::size_t at) { return little ? seg.le32(at) : seg.be32(at); };
  if (!seg.has(tiff, 8)) return 1;
  const std::size_t ifd = tiff + u32(tiff + 4);
  if (!seg.has(ifd, 2)) return 1;
  const std::size_t count = u16(ifd);
  // Entries are 12 bytes each, and a 16-bit value sits at offset 8 of its entry. A directory
  // running past the segment ends the search with 1, and so does a value outside 1 to 8.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    if (!seg.has(entry, 12)) return 1;
    if (u16(entry) == 0x0112) {
      const int value = static_cast<int>(u16(entry + 8));
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

// Walks segments from the start marker up to the first frame header. Only an APP1 met on the way
// sets the orientation, so EXIF placed after the frame header is never read.
std::optional<MediaSize> jpeg_size(const Bytes& b) {
  if (!b.is(0, "\xff\xd8")) return std::nullopt;
  int orientation = 1;
  std::size_t at = 2;
  while (b.has(at, 4)) {
    if (b.u8(at) != 0xff) return std::nullopt;
    const std::uint32_t marker = b.u8(at + 1);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) return std::nullopt;  // image data before any frame header
    // The length counts its own two bytes but not the marker, so the next segment starts at at + 2
    // + length.
    const std::uint32_t length = b.be16(at + 2);
    if (length < 2 || !b.has(at + 2, length)) return std::nullopt;
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      if (length < 7) return std::nullopt;
      // A frame header holds precision at at + 4, height at at + 5 and width at at + 7, which is
      // why length must be at least 7.
      auto size = sized(b.be16(at + 5), b.be16(at + 7));
      // Orientations 5 to 8 turn the picture by a quarter; browsers show it turned.
      if (size && orientation >= 5) std::swap(size->height, size->width);
      return size;
    }
    // The segment data starts after the marker and length, at at + 4, and runs for length - 2
    // bytes.
    if (marker == 0xe1) orientation = exif_orientation(Bytes(b.view(at + 4, length - 2)));
    at += 2 + length;
  }
  return std::nullopt;
}

bool alnum_word(const std::string& text, std::size_t max_len) {
  return !text.empty() && text.size() <= max_len &&
         std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isalnum(c); });
}

}  // namespace

// Guesses from content only, passing no file name, and ignores GLib's uncertain flag. An unknown
// type becomes application/octet-stream.
std::string sniff_mime(std::string_view head) {
  gboolean uncertain = FALSE;
  g_autofree char* type =
      g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
  g_autofree char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  // Matroska is a video container; browsers know it by this name.
  if (result == "application/x-matroska") result = "video/x-matroska";
  return result;
}

std::string media_kind(const std::string& mime) {
  for (const char* kind : {"image", "video", "audio"})
    if (mime.rfind(std::string(kind) + "/", 0) == 0) return kind;
  return "file";
}

std::optional<MediaSize> image_size(std::string_view head) {
  const Bytes b(head);
  // Readers run in this order, and each returns nothing on a signature mismatch or an unusable
  // size. The first size found wins.
  for (auto reader : {png_size, gif_size, jpeg_size, webp_size, bmp_size})
    if (auto size = reader(b)) return size;
  return std::nullopt;
}

std::optional<MediaSize> probed_video_size(const std::string& ffprobe_json) {
  // With exceptions off, bad JSON parses to a discarded value, which fails the object check.
  const auto doc = nlohmann::json::parse(ffprobe_json, nullptr, false);
  if (!doc.is_object() || !doc.contains("streams") || !doc["streams"].is_array() || doc["streams"].empty())
    return std::nullopt;
  const auto& stream = doc["streams"][0];
  if (!stream.is_object() || !stream.value("width", nlohmann::json()).is_number_integer() ||
      !stream.value("height", nlohmann::json()).is_number_integer())
    return std::nullopt;
  auto size = sized(stream["height"].get<std::int64_t>(), stream["width"].get<std::int64_t>());
  long rotation = 0;
  // When several side data entries carry a rotation, the last one wins. The rotate tag is read
  // only while the rotation is still 0.
  if (auto it = stream.find("side_data_list"); it != stream.end() && it->is_array())
    for (const auto& side : *it)
      if (side.is_object() && side.contains("rotation") && side["rotation"].is_number())
        rotation = std::lround(side["rotation"].get<double>());
  if (auto tags = stream.find("tags"); rotation == 0 && tags != stream.end() && tags->is_object() &&
                                       tags->contains("rotate") && (*tags)["rotate"].is_string())
    rotation = std::strtol((*tags)["rotate"].get<std::string>().c_str(), nullptr, 10);
  // Only quarter turns swap the sides. For example, -90 and 270 both give 90 after abs and % 180,
  // while 180 gives 0.
  if (size && std::abs(rotation) % 180 == 90) std::swap(size->height, size->width);
  return size;
}

// Keeps the part after the last slash or backslash, repairs invalid UTF-8 and drops control
// characters. It also trims spaces and tabs, and gives file for an empty, . or .. result.
std::string display_filename(const std::string& client_name) {
  std::string name = client_name;
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  g_autofree char* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
  std::string clean;
  for (const char* p = valid; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c)) continue;
    clean.append(p, g_utf8_next_char(p) - p);
  }
  // At most 255 bytes, cut at a character boundary.
  if (clean.size() > 255) {
    // Cuts at the start of the last character that begins before byte 256, so at most 255 bytes
    // remain and no character is split.
    const char* end = g_utf8_find_prev_char(clean.c_str(), clean.c_str() + 256);
    clean.resize(end ? static_cast<std::size_t>(end - clean.c_str()) : 0);
  }
  clean.erase(0, clean.find_first_not_of(" \t"));
  while (!clean.empty() && (clean.back() == ' ' || clean.back() == '\t')) clean.pop_back();
  if (clean.empty() || clean == "." || clean == "..") return "file";
  return clean;
}

std::string link_extension(const std::string& mime, const std::string& display_name) {
  static const std::map<std::string, std::string> known = {
      {"image/png", "png"},        {"image/jpeg", "jpg"},     {"image/gif", "gif"},
      {"image/webp", "webp"},      {"image/bmp", "bmp"},      {"image/svg+xml", "svg"},
      {"video/mp4", "mp4"},        {"video/webm", "webm"},    {"video/quicktime", "mov"},
      {"video/x-matroska", "mkv"}, {"audio/x-wav", "wav"},    {"audio/wav", "wav"},
      {"audio/mpeg", "mp3"},       {"audio/ogg", "ogg"},      {"audio/mp4", "m4a"},
      {"application/pdf", "pdf"},  {"text/plain", "txt"},     {"application/zip", "zip"},
  };
  const std::string kind = media_kind(mime);
  // A mapped image, video or audio type wins over the client's extension, but for other types the
  // client's extension comes first. Examples: application/pdf with report.PDF gives pdf,
  // text/plain with notes gives txt, and application/x-tar with archive gives bin, because x-tar
  // holds a hyphen. A leading dot, as in .bashrc, is not an extension.
  if (auto it = known.find(mime); it != known.end() && kind != "file") return it->second;
  if (auto dot = display_name.rfind('.'); dot != std::string::npos && dot > 0) {
    std::string ext = display_name.substr(dot + 1);
    if (alnum_word(ext, 10)) return lower(ext);
  }
  if (auto it = known.find(mime); it != known.end()) return it->second;
  std::string subtype = mime.substr(mime.find('/') + 1);
  return alnum_word(subtype, 10) ? subtype : "bin";
}

std::string media_file_name(const std::string& random, const std::string& kind, std::optional<MediaSize> size,
                            const std::string& ext, int url_dots) {
  // Without a size the name is just random.ext. With a size, for URLs with up to two dots, the
  // filler parts keep the dots in URL plus name at five. For example, random ab, image, 600 high,
  // 800 wide, png and a URL with no dots give ab.image.size.600.800.png. One dot drops .image, and
  // two dots drop .size as well.
  if (!size) return random + "." + ext;
  std::string name = random;
  const int fillers = 2 - url_dots;
  if (fillers >= 2) name += "." + kind;
  if (fillers >= 1) name += ".size";
  return name + "." + std::to_string(size->height) + "." + std::to_string(size->width) + "." + ext;
}

std::string media_link(const std::string& storage_url, const std::string& base, const std::string& kind,
                       const std::string& name) {
  return storage_url + base + "/v1/media/" + kind + "/" + name;
}

bool valid_media_name(const std::string& name) {
  // Accepts 1 to 128 ASCII letters, digits and single dots, with no dot at either end.
  if (name.empty() || name.size() > 128 || name.front() == '.' || name.back() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c) || c == '.'; }) &&
         name.find("..") == std::string::npos;
}

// Handles a single range only. A missing bytes= prefix, a list, a malformed number or last below
// first returns none. For size 1000: -300 gives 700 to 999, -5000 gives 0 to 999, both 200- and
// 200-5000 give 200 to 999, and 1000- is unsatisfiable.
ByteRange parse_range(const std::string& header, std::int64_t size) {
  ByteRange none;
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return none;
  const std::string spec = header.substr(prefix.size());
  if (spec.find(',') != std::string::npos) return none;
  const auto dash = spec.find('-');
  if (dash == std::string::npos) return none;
  auto number = [](const std::string& text, std::int64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= 0;
  };
  const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  ByteRange r;
  r.kind = ByteRange::Kind::Satisfiable;
  std::int64_t first = 0, last = 0;
  if (a.empty()) {  // the last b bytes
    if (!number(b, last) || last == 0) return none;
    // A suffix range on an empty file is unsatisfiable. A suffix of -0 has already returned none
    // above.
    if (size == 0) return ByteRange{ByteRange::Kind::Unsatisfiable};
    r.first = std::max<std::int64_t>(0, size - last);
    r.last = size - 1;
    return r;
  }
  if (!number(a, first)) return none;
  if (b.empty()) last = size - 1;
  else if (!number(b, last) || last < first) return none;
  if (first >= size) return ByteRange{ByteRange::Kind::Unsatisfiable};
  r.first = first;
  r.last = std::min(last, size - 1);
  return r;
}

}  // namespace qs
