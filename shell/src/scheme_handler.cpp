#include "scheme_handler.h"

#include <memory>
#include <string>

#include "app_config.h"

namespace quorbit {
namespace {

std::string sniff_content_type(const std::string& bytes) {
  gboolean uncertain = FALSE;
  g_autofree gchar* guessed = g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(bytes.data()),
                                                   bytes.size(), &uncertain);
  g_autofree gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
  return mime ? mime : "application/octet-stream";
}

void answer_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& table = *static_cast<const DocumentTable*>(user_data);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  const auto document = table.resolve(path ? path : "/");
  std::optional<std::string> bytes;
  if (document) bytes = expand(*document);
  if (!bytes) {
    // Only reachable when the table itself is broken: the entry document is always present.
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "document %s cannot be served", path);
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }

  std::string content_type(content_type_for_path(document->path));
  if (content_type.empty()) content_type = sniff_content_type(*bytes);

  const auto size = static_cast<gint64>(bytes->size());
  // The GBytes takes the expanded string over without copying it again.
  auto owned = std::make_unique<std::string>(std::move(*bytes));
  const auto* data = owned->data();
  const auto data_size = owned->size();  // read before release(): argument order is unspecified
  g_autoptr(GBytes) body = g_bytes_new_with_free_func(
      data, data_size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned.release());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_document_scheme(WebKitWebContext* context, const DocumentTable& table) {
  const std::string scheme(config::kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_request,
                                         const_cast<DocumentTable*>(&table), nullptr);
  // Secure gives a secure context (IndexedDB, Web Crypto, workers); CORS-enabled keeps WebKit from
  // bypassing the handler for top-level loads and lets documents fetch the local service.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorbit
