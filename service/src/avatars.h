// Default avatar pictures of the resources host: /avatars/default-avatar-{45,150,420}.webp.
// They are drawn here (a grey silhouette) and served as PNG.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace qs {

std::string encode_png_rgba(int width, int height, const std::string& rgba);
std::string draw_default_avatar(int size);  // PNG bytes

class Avatars {
 public:
  // PNG bytes for a default-avatar path, or nullopt when the path names no picture.
  std::optional<std::string> lookup(const std::string& path);

 private:
  std::map<int, std::string> cache_;
};

}  // namespace qs
