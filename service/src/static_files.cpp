/*
 * Maps request paths onto files under a web root. serve_static resolves the root with realpath,
 * percent-decodes and splits the path, and rejects dot segments and backslashes. It then resolves
 * the candidate and requires it to stay under the resolved root, which catches symbolic links that
 * lead out. A directory is served as its index.html. A path that yields no regular file falls back
 * to root/index.html, so client-side routes still load the application. Each file is read whole
 * into memory and sent with a type chosen by its extension.
 */
#include "static_files.h"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace qs {

namespace {

std::optional<std::string> real_path(const std::string& path) {
  // realpath allocates the result when its second argument is null, and yields null when the path
  // cannot be resolved, for example when it does not exist.
  g_autofree char* p = realpath(path.c_str(), nullptr);  // malloc'ed; g_free is free
  if (!p) return std::nullopt;
  return std::string(p);
}

std::optional<std::string> read_file(const std::string& path) {
  // Directories and other non-regular files give nullopt, so a directory without index.html falls
  // through to the root index.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Response file_response(const std::string& path, const std::string& data) {
  Response r = Response::bytes(200, content_type_for(path), data);
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

}  // namespace

std::string content_type_for(const std::string& file_name) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"json", "application/json"}, {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"gif", "image/gif"}, {"webp", "image/webp"}, {"ico", "image/x-icon"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"}, {"map", "application/json"}, {"mp4", "video/mp4"},
      {"webm", "video/webm"}, {"mp3", "audio/mpeg"}};
  // A dot before the last slash belongs to a directory name. For example, "a.b/file" has no
  // extension and is served as application/octet-stream.
  auto dot = file_name.rfind('.');
  auto slash = file_name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  std::string ext = file_name.substr(dot + 1);
  // The extension is lower-cased so "LOGO.PNG" maps to image/png.
  for (auto& c : ext) c = g_ascii_tolower(c);
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

Response serve_static(const std::string& root, const std::string& path) {
  const Response missing = Response::json(404, {{"detail", "Not found."}});
  auto root_real = real_path(root);
  if (!root_real) return missing;
  auto decoded = percent_decode(path);  // "%2F" and NUL bytes are refused here
  if (!decoded) return missing;
  auto parts = split_path(*decoded);
  for (const auto& part : parts)
    if (part == ".." || part == "." || part.find('\\') != std::string::npos) return missing;

  std::string candidate = *root_real;
  for (const auto& part : parts) candidate += "/" + part;
  if (auto real = real_path(candidate)) {
    // Symbolic links may not lead out of the root either.
    if (real->compare(0, root_real->size() + 1, *root_real + "/") == 0) {
      std::string file = *real;
      if (g_file_test(file.c_str(), G_FILE_TEST_IS_DIR)) file += "/index.html";
      if (auto data = read_file(file)) return file_response(file, *data);
    }
  }
  // Unknown paths, directories without their own index.html and symbolic links out of the root all
  // end here.
  const std::string index = *root_real + "/index.html";
  if (auto data = read_file(index)) return file_response(index, *data);
  return missing;
}

}  // namespace qs
