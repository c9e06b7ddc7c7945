/*
 * Turns a request body into named form parts. parse wraps the body, mapping the file it was saved
 * to or copying the in-memory bytes, and hands it to libsoup together with the request's
 * Content-Type. It keeps one FormPart for each part that carries a Content-Disposition, and each
 * part's bytes hold their own reference to the data. Lookups walk the parts in body order.
 */
#include "multipart_form.h"

#include <libsoup/soup.h>

namespace qs {

// A part with no bytes reads as size 0 and as empty text.
std::size_t FormPart::size() const { return data ? g_bytes_get_size(data.get()) : 0; }

std::string FormPart::text() const {
  gsize size = 0;
  const auto* bytes = data ? static_cast<const char*>(g_bytes_get_data(data.get(), &size)) : nullptr;
  return std::string(bytes ? bytes : "", size);
}

MultipartForm MultipartForm::parse(const Request& req) {
  MultipartForm form;
  if (!req.body_file.empty()) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GMappedFile) mapped = g_mapped_file_new(req.body_file.c_str(), FALSE, &error);
    if (!mapped) throw std::runtime_error("cannot map the received body: " + std::string(error->message));
    form.whole_ = own_bytes(g_mapped_file_get_bytes(mapped));
  } else {
    form.whole_ = own_bytes(g_bytes_new(req.body.data(), req.body.size()));
  }
  g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  // libsoup takes the boundary from this header. Without a usable boundary no multipart is built,
  // and parse throws bad_request.
  soup_message_headers_append(headers, "Content-Type", req.header("content-type").c_str());
  g_autoptr(SoupMultipart) multipart = soup_multipart_new_from_message(headers, form.whole_.get());
  if (!multipart) throw bad_request("The body is not a well-formed multipart form.");
  for (int i = 0; i < soup_multipart_get_length(multipart); ++i) {
    SoupMessageHeaders* part_headers = nullptr;
    GBytes* body = nullptr;
    if (!soup_multipart_get_part(multipart, i, &part_headers, &body)) continue;
    g_autofree char* disposition = nullptr;
    g_autoptr(GHashTable) params = nullptr;
    // Parts without a Content-Disposition header are dropped. A part that has one but no name is
    // kept under the empty name.
    if (!soup_message_headers_get_content_disposition(part_headers, &disposition, &params)) continue;
    const auto* name = static_cast<const char*>(g_hash_table_lookup(params, "name"));
    const auto* filename = static_cast<const char*>(g_hash_table_lookup(params, "filename"));
    FormPart part;
    part.name = name ? name : "";
    if (filename) part.filename = filename;
    // The extra reference keeps the part's bytes alive after the SoupMultipart is freed at the end
    // of parse.
    part.data = own_bytes(g_bytes_ref(body));
    form.parts_.push_back(std::move(part));
  }
  return form;
}

const FormPart* MultipartForm::first(const std::string& name) const {
  for (const auto& part : parts_)
    if (part.name == name) return &part;
  return nullptr;
}

std::vector<const FormPart*> MultipartForm::all(const std::string& name) const {
  std::vector<const FormPart*> found;
  for (const auto& part : parts_)
    if (part.name == name) found.push_back(&part);
  return found;
}

std::optional<std::string> MultipartForm::text(const std::string& name, std::size_t max_len) const {
  const FormPart* part = first(name);
  if (!part) return std::nullopt;
  // The size is checked before the text is copied, and a field of exactly max_len bytes passes.
  // When a name repeats, only the first part is read.
  if (part->size() > max_len) throw bad_request("The form field `" + name + "` is too long.");
  return part->text();
}

}  // namespace qs
