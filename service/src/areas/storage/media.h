// What the storage area reads from stored bytes and how it names them: types sniffed from content, picture
// sizes from headers, byte ranges, and the link layout that carries a picture's or video's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

struct MediaSize {
  int height = 0;
  int width = 0;
  bool operator==(const MediaSize&) const = default;
};

// The MIME type of these bytes (the start of a file is enough), never what the client said.
std::string sniff_mime(std::string_view head);
// "image", "video", "audio" or "file": the link segment and whether a size is read.
std::string media_kind(const std::string& mime);
// Height and width from a PNG, GIF, JPEG (turned by its EXIF orientation), WebP or BMP header.
std::optional<MediaSize> image_size(std::string_view head);
// Height and width of the first video stream in ffprobe's JSON, turned by its rotation.
std::optional<MediaSize> probed_video_size(const std::string& ffprobe_json);

// The name shown for a file: the last segment of what the client sent, without control characters.
std::string display_filename(const std::string& client_name);
// The extension a link ends with: from the sniffed type, or for other files from the client's name.
std::string link_extension(const std::string& mime, const std::string& display_name);

// The last segment of a link. Split at ".", a link's parts 3 and 4 must be the height and width; the
// address before the name holds `url_dots` dots, so the name fills the parts up to them:
//   0 dots: "<random>.<kind>.size.<height>.<width>.<ext>"   1 dot: "<random>.size.<height>.<width>.<ext>"
//   2 dots: "<random>.<height>.<width>.<ext>"                without a size: "<random>.<ext>"
std::string media_file_name(const std::string& random, const std::string& kind, std::optional<MediaSize> size,
                            const std::string& ext, int url_dots);
// storage_url + base ("/api-sfs" or "/api-dfs") + "/v1/media/<kind>/<name>"
std::string media_link(const std::string& storage_url, const std::string& base, const std::string& kind,
                       const std::string& name);
bool valid_media_name(const std::string& name);

// A single "bytes=" range of a file of `size` bytes. Several ranges or a malformed header read as none (the
// whole file is sent).
struct ByteRange {
  enum class Kind { None, Satisfiable, Unsatisfiable } kind = Kind::None;
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};
ByteRange parse_range(const std::string& header, std::int64_t size);

}  // namespace qs
