// multipart/form-data bodies, parsed by libsoup without copying: a body that was written to disk is mapped,
// and each part is a window onto it.
#pragma once

#include "http.h"

#include <optional>
#include <string>
#include <vector>

namespace qs {

struct FormPart {
  std::string name;                     // the control name
  std::optional<std::string> filename;  // as the client gave it; never a path on this machine
  BytesPtr data;
  std::size_t size() const;
  std::string text() const;
};

class MultipartForm {
 public:
  // Ends the request with 400 when the body is not a well-formed multipart form.
  static MultipartForm parse(const Request& req);

  const FormPart* first(const std::string& name) const;
  std::vector<const FormPart*> all(const std::string& name) const;
  // A short text field; longer than max_len bytes is a 400.
  std::optional<std::string> text(const std::string& name, std::size_t max_len) const;

 private:
  BytesPtr whole_;
  std::vector<FormPart> parts_;
};

}  // namespace qs
