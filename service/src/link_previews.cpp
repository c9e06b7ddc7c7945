/*
 * Fetches web pages named in messages and reads a preview (title, description, image) out of the
 * HTML head. LinkPreviewer::fetch turns a list of addresses into one Batch and one self-owning
 * Fetch per address. Each Fetch sends a GET, follows redirects itself, checks every connected peer
 * with preview_address_allowed, reads the body in chunks until the head ends or a size cap is hit,
 * and hands the text to read_link_preview. Fetch::complete stores each result in its slot, frees
 * the Fetch, and when the last one finishes passes the non-empty previews, in address order, to
 * the batch callback. The shared State stays alive for fetches still running after the previewer
 * is destroyed, and its closed flag then suppresses the callbacks.
 */
#include "link_previews.h"

#include "gobject_ptr.h"
#include "html_text.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace qs {

using Json = nlohmann::json;

namespace {

constexpr auto kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

constexpr std::size_t kMaxTitleChars = 300;
constexpr std::size_t kMaxDescriptionChars = 1000;
constexpr std::size_t kMaxImageUrl = 2048;
constexpr gsize kReadChunk = 16 * 1024;

char lower_char(char c) { return g_ascii_tolower(c); }

// Case-insensitive search for an ASCII `needle`.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  // An empty needle finds nothing; matching is byte by byte with ASCII case folding and returns
  // the first position at or after `from`.
  if (needle.empty() || text.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower_char(text[i + k]) == lower_char(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when the tag at `lt` (a '<') is named `name`.
bool tag_named(std::string_view html, std::size_t lt, std::string_view name) {
  // The name must be followed by a blank, ">", "/" or the end of the text, so "<metadata" is not a
  // "meta" tag while "<title>" is a "title" tag.
  const std::size_t end = lt + 1 + name.size();
  if (end > html.size() || find_nocase(html.substr(lt + 1, name.size()), name, 0) != 0) return false;
  return end == html.size() || is_blank(html[end]) || html[end] == '>' || html[end] == '/';
}

// White space collapsed, broken UTF-8 mended, cut to `max_chars` characters.
std::string tidy(std::string_view text, std::size_t max_chars) {
  // Invalid UTF-8 is replaced before counting, so the cut below lands on a character boundary.
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = collapse_white_space(valid);
  // E.g. with max_chars 300 a 350-character title keeps its first 300 characters, however many
  // bytes they take.
  if (static_cast<std::size_t>(g_utf8_strlen(out.c_str(), -1)) > max_chars)
    out.resize(static_cast<std::size_t>(g_utf8_offset_to_pointer(out.c_str(), static_cast<glong>(max_chars)) -
                                         out.c_str()));
  return out;
}

// The attributes of the tag whose name ends at `pos`; `pos` moves past the tag's '>'.
std::map<std::string, std::string> read_attributes(std::string_view html, std::size_t& pos) {
  // Names are lower-cased; quoted values run to the matching quote (or the end of the text when
  // unclosed), unquoted ones to the next blank or ">", and both are entity-decoded. A repeated
  // name keeps its first value because emplace does not overwrite, and a name without "=" gets an
  // empty value.
  std::map<std::string, std::string> attributes;
  while (pos < html.size()) {
    while (pos < html.size() && (is_blank(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') {
      ++pos;
      break;
    }
    std::string name;
    while (pos < html.size() && !is_blank(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/')
      name += lower_char(html[pos++]);
    while (pos < html.size() && is_blank(html[pos])) ++pos;
    std::string value;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_blank(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos++];
        const std::size_t close = html.find(quote, pos);
        const std::size_t end = close == std::string_view::npos ? html.size() : close;
        value = decode_html_entities(html.substr(pos, end - pos));
        pos = end == html.size() ? end : end + 1;
      } else {
        const std::size_t start = pos;
        while (pos < html.size() && !is_blank(html[pos]) && html[pos] != '>') ++pos;
        value = decode_html_entities(html.substr(start, pos - start));
      }
    }
    // A bare "=" yields an empty name, so its value is read and then discarded.
    if (!name.empty()) attributes.emplace(std::move(name), std::move(value));
  }
  return attributes;
}

bool http_scheme(const char* scheme) {
  return scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

// An image address resolved against the page; "" unless it is http(s).
std::string image_url(const std::string& page_url, const std::string& image) {
  if (image.empty()) return "";
  // Relative addresses resolve against the page actually fetched after redirects, so "/img/a.png"
  // takes that page's scheme and host.
  g_autofree char* resolved = g_uri_resolve_relative(page_url.c_str(), image.c_str(), G_URI_FLAGS_NONE, nullptr);
  // A failed resolve, or a result longer than kMaxImageUrl bytes, gives no image.
  if (!resolved || std::strlen(resolved) > kMaxImageUrl) return "";
  g_autoptr(GUri) uri = g_uri_parse(resolved, G_URI_FLAGS_NONE, nullptr);
  // Schemes other than http and https, such as data: or javascript:, are dropped.
  return uri && http_scheme(g_uri_get_scheme(uri)) ? std::string(resolved) : "";
}

}  // namespace

std::optional<Json> read_link_preview(std::string_view html, const std::string& page_url,
                                      const std::string& shown_url) {
  // The og: values win over <title> and the description meta tag; each slot keeps the first value
  // found.
  std::string og_title, og_description, og_image, meta_description, title;
  bool title_seen = false;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    // An unclosed comment hides the rest of the page, so the scan stops there.
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
    } else if (tag_named(html, i, "script") || tag_named(html, i, "style")) {
      // Their text is not markup: a "<meta" inside a script names nothing.
      const std::size_t end = find_nocase(html, tag_named(html, i, "script") ? "</script" : "</style", i + 1);
      if (end == std::string_view::npos) break;
      // Resumes just after the "<" of the closing tag, so the rest of that tag is passed over as
      // text.
      i = end + 1;
    } else if (tag_named(html, i, "meta")) {
      // Skips "<meta" (five characters) so read_attributes starts at the first attribute and
      // leaves pos after the tag's ">".
      std::size_t pos = i + 5;
      auto attributes = read_attributes(html, pos);
      // "property" (used by og: tags) takes precedence over "name" (used by description); with
      // neither, operator[] yields an empty key that matches nothing.
      std::string key = attributes.count("property") ? attributes["property"] : attributes["name"];
      for (auto& c : key) c = lower_char(c);
      const std::string& content = attributes["content"];
      auto first = [&content](std::string& slot) {
        if (slot.empty()) slot = content;
      };
      if (key == "og:title") first(og_title);
      else if (key == "og:description") first(og_description);
      else if (key == "og:image" || key == "og:image:url") first(og_image);
      else if (key == "description") first(meta_description);
      i = pos;
    } else if (!title_seen && tag_named(html, i, "title")) {
      // Only the first <title> counts; without a closing tag the title runs to the end of the
      // text.
      const std::size_t open_end = html.find('>', i);
      if (open_end == std::string_view::npos) break;
      const std::size_t close = find_nocase(html, "</title", open_end);
      const std::size_t end = close == std::string_view::npos ? html.size() : close;
      title = decode_html_entities(html.substr(open_end + 1, end - open_end - 1));
      title_seen = true;
      i = end;
    } else {
      ++i;
    }
  }
  Json preview = {{"url", shown_url},
                  {"title", tidy(og_title.empty() ? title : og_title, kMaxTitleChars)},
                  {"description", tidy(og_description.empty() ? meta_description : og_description,
                                       kMaxDescriptionChars)},
                  {"image", image_url(page_url, tidy(og_image, kMaxImageUrl))}};
  // A page with none of the three yields no preview, and complete leaves it out of the batch
  // result.
  if (preview["title"] == "" && preview["description"] == "" && preview["image"] == "") return std::nullopt;
  return preview;
}

// Refuses null, unspecified, link-local, site-local (the IPv4 private ranges), multicast and the
// other reserved ranges below; loopback passes only when allow_loopback is set.
bool preview_address_allowed(GInetAddress* address, bool allow_loopback) {
  if (!address) return false;
  const guint8* b = g_inet_address_to_bytes(address);
  const bool v6 = g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV6;
  if (v6) {
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is judged as the IPv4 address it is.
    bool mapped = b[10] == 0xff && b[11] == 0xff;
    // The mapped form is ten zero bytes, then 0xff 0xff, then the four IPv4 bytes, which are
    // judged by the recursive call.
    for (int k = 0; k < 10 && mapped; ++k) mapped = b[k] == 0;
    if (mapped) {
      g_autoptr(GInetAddress) v4 = g_inet_address_new_from_bytes(b + 12, G_SOCKET_FAMILY_IPV4);
      return preview_address_allowed(v4, allow_loopback);
    }
  }
  if (g_inet_address_get_is_loopback(address)) return allow_loopback;
  if (g_inet_address_get_is_any(address) || g_inet_address_get_is_link_local(address) ||
      g_inet_address_get_is_site_local(address) || g_inet_address_get_is_multicast(address))
    return false;
  // E.g. fd12:: has first byte 0xfd, and 0xfd & 0xfe is 0xfc, so it is refused.
  if (v6) return (b[0] & 0xfe) != 0xfc;  // unique local fc00::/7
  // 0.0.0.0/8, shared address space 100.64.0.0/10, reserved 240.0.0.0/4 and broadcast.
  return b[0] != 0 && !(b[0] == 100 && (b[1] & 0xc0) == 64) && b[0] < 240;
}

// ---------------------------------------------------------------------------------------------------------------

struct LinkPreviewer::State {
  bool allow_loopback = false;
  Limits limits;
  GObjectPtr<SoupSession> session;
  // Fetches counted against limits.max_in_flight; the destructor cancels each of them.
  std::set<Fetch*> in_flight;
  bool closed = false;  // the previewer is gone: nobody waits for results any more
};

struct LinkPreviewer::Batch {
  // One slot per requested address, so the results keep the input order whatever order the pages
  // finish in.
  std::vector<std::optional<Json>> results;
  // Fetches not yet completed; the callback runs when this reaches zero.
  std::size_t pending = 0;
  Done done;
};

// One page, from the first request through redirects to its parsed head. Owns itself: freed on completion.
struct LinkPreviewer::Fetch {
  std::shared_ptr<State> state;
  std::shared_ptr<Batch> batch;
  std::size_t index = 0;
  std::string shown_url;
  std::string current_url;
  GObjectPtr<GCancellable> cancellable;  // of the current request; the time limit cancels it
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> stream;
  // Bytes read so far, never more than limits.max_bytes.
  std::string body;
  // GLib source id of the time limit; 0 when none is set or it has already fired.
  guint timer = 0;
  int redirects = 0;

  static void start(Fetch* f);
  static void complete(Fetch* f, std::optional<Json> result);
  static void release(Fetch* f);
  static void read_more(Fetch* f);
  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer data);
  static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean on_timeout(gpointer data);
};

void LinkPreviewer::Fetch::release(Fetch* f) {
  if (f->stream) {
    // Closing a half-read body synchronously would read the rest of it and block the loop; closing it
    // asynchronously after cancelling ends it at once.
    g_cancellable_cancel(f->cancellable.get());
    g_input_stream_close_async(f->stream.get(), G_PRIORITY_DEFAULT, f->cancellable.get(), nullptr, nullptr);
    f->stream.reset();
  }
  if (f->message) {
    // Disconnecting the network-event handler keeps the message from calling back with a pointer
    // to a Fetch that is about to be freed or restarted.
    g_signal_handlers_disconnect_by_data(f->message.get(), f);
    f->message.reset();
  }
}

void LinkPreviewer::Fetch::complete(Fetch* f, std::optional<Json> result) {
  // State and batch are copied first because f is deleted below, and these copies keep the batch
  // alive for the final callback.
  std::shared_ptr<State> state = f->state;
  std::shared_ptr<Batch> batch = f->batch;
  // Removing the timer keeps on_timeout from running on the freed Fetch; on_timeout zeroes the id
  // itself, so a fired timer is not removed twice.
  if (f->timer) g_source_remove(f->timer);
  release(f);
  state->in_flight.erase(f);
  batch->results[f->index] = std::move(result);
  delete f;
  // After the previewer is destroyed (closed), the last completion skips the callback.
  if (--batch->pending > 0 || state->closed) return;
  Json previews = Json::array();
  for (auto& r : batch->results)
    if (r) previews.push_back(std::move(*r));
  // An exception from the callback is logged rather than propagated out of the I/O callback or out
  // of fetch.
  try {
    batch->done(std::move(previews));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorbit-service: storing link previews failed: %s\n", e.what());
  }
}

void LinkPreviewer::Fetch::start(Fetch* f) {
  g_autoptr(GUri) uri = g_uri_parse(f->current_url.c_str(), kHttpUriFlags, nullptr);
  // Addresses that do not parse as http(s) with a host end the page with no preview; this runs
  // again for every redirect target.
  if (!uri || !http_scheme(g_uri_get_scheme(uri)) || !g_uri_get_host(uri) || !*g_uri_get_host(uri))
    return complete(f, std::nullopt);
  f->message.reset(soup_message_new_from_uri("GET", uri));
  SoupMessage* msg = f->message.get();
  // Redirects are followed here, so that each new address passes the same checks.
  soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
  soup_message_headers_replace(soup_message_get_request_headers(msg), "Accept", "text/html,application/xhtml+xml");
  g_signal_connect(msg, "network-event", G_CALLBACK(on_network_event), f);
  // Every outcome, including cancellation by the time limit or the address check, arrives in
  // on_sent.
  soup_session_send_async(f->state->session.get(), msg, G_PRIORITY_DEFAULT, f->cancellable.get(), on_sent, f);
}

void LinkPreviewer::Fetch::on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                                            gpointer data) {
  // Only the CONNECTED event carries the socket whose peer address is checked.
  if (event != G_SOCKET_CLIENT_CONNECTED) return;
  auto* f = static_cast<Fetch*>(data);
  // Judged on the address actually connected to, so a name that resolves (or re-resolves) to an inside
  // address is refused before any request is written.
  bool allowed = false;
  if (G_IS_SOCKET_CONNECTION(connection)) {
    g_autoptr(GSocketAddress) remote =
        g_socket_connection_get_remote_address(G_SOCKET_CONNECTION(connection), nullptr);
    if (remote && G_IS_INET_SOCKET_ADDRESS(remote))
      allowed = preview_address_allowed(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)),
                                        f->state->allow_loopback);
  }
  // Cancelling makes the pending send fail, and on_sent then completes the page with no preview.
  if (!allowed) g_cancellable_cancel(f->cancellable.get());
}

void LinkPreviewer::Fetch::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  g_autoptr(GError) error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  if (!stream) return complete(f, std::nullopt);
  f->stream.reset(stream);
  SoupMessage* msg = f->message.get();
  const guint status = soup_message_get_status(msg);
  SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
  if (SOUP_STATUS_IS_REDIRECTION(status)) {
    const char* location = soup_message_headers_get_one(headers, "Location");
    // Each hop counts: with max_redirects 3, the fourth redirect ends the page with no preview.
    if (!location || ++f->redirects > f->state->limits.max_redirects) return complete(f, std::nullopt);
    // Location is resolved relative to the address just requested.
    g_autoptr(GUri) next = g_uri_parse_relative(soup_message_get_uri(msg), location, kHttpUriFlags, nullptr);
    if (!next) return complete(f, std::nullopt);
    g_autofree char* next_text = g_uri_to_string(next);
    f->current_url = next_text;
    // release cancels the current cancellable (a body stream is open here), so the next request
    // needs a fresh one or it would fail at once. The time limit keeps running across redirects
    // and cancels whichever cancellable is current.
    release(f);
    f->cancellable.reset(g_cancellable_new());
    return start(f);
  }
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  // Only successful HTML answers are read; the content type is compared without its parameters, so
  // "text/html; charset=utf-8" passes.
  if (!SOUP_STATUS_IS_SUCCESSFUL(status) || !type ||
      (g_ascii_strcasecmp(type, "text/html") != 0 && g_ascii_strcasecmp(type, "application/xhtml+xml") != 0))
    return complete(f, std::nullopt);
  read_more(f);
}

void LinkPreviewer::Fetch::read_more(Fetch* f) {
  g_input_stream_read_bytes_async(f->stream.get(), kReadChunk, G_PRIORITY_DEFAULT, f->cancellable.get(), on_read, f);
}

void LinkPreviewer::Fetch::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) return complete(f, std::nullopt);
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::size_t before = f->body.size(), cap = f->state->limits.max_bytes;
  // Keeps only what fits under the cap: with a cap of 100000 and 95000 bytes held, 5000 bytes of a
  // 16384-byte chunk are kept.
  f->body.append(chunk ? chunk : "", std::min<std::size_t>(size, cap - before));
  // The facts live in the head: reading stops at its end, at the end of the page, or at the cap.
  const std::size_t search_from = before > 6 ? before - 6 : 0;
  // A read of size 0 marks the end of the body.
  if (size > 0 && f->body.size() < cap && find_nocase(f->body, "</head", search_from) == std::string::npos)
    return read_more(f);
  // Relative images resolve against the address after redirects; the address as given is the one
  // the preview shows.
  complete(f, read_link_preview(f->body, f->current_url, f->shown_url));
}

gboolean LinkPreviewer::Fetch::on_timeout(gpointer data) {
  auto* f = static_cast<Fetch*>(data);
  // Zeroed first so complete does not remove this source, which returning G_SOURCE_REMOVE already
  // ends.
  f->timer = 0;
  // Cancelling makes the pending send or read fail, and its callback completes the page.
  g_cancellable_cancel(f->cancellable.get());
  return G_SOURCE_REMOVE;
}

LinkPreviewer::LinkPreviewer(bool allow_loopback) : LinkPreviewer(allow_loopback, Limits{}) {}

LinkPreviewer::LinkPreviewer(bool allow_loopback, Limits limits) : state_(std::make_shared<State>()) {
  state_->allow_loopback = allow_loopback;
  state_->limits = limits;
  // Libsoup's own timeout is in whole seconds and one second longer than the time limit, e.g. 5000
  // ms gives 6 s, so the per-page timer normally fires first.
  state_->session.reset(soup_session_new_with_options("user-agent", "QuorbitLinkPreview/1.0", "timeout",
                                                      limits.timeout_ms / 1000 + 1, nullptr));
  // Straight to the page: through a proxy the address checks would see only the proxy.
  soup_session_set_proxy_resolver(state_->session.get(), nullptr);
}

LinkPreviewer::~LinkPreviewer() {
  // Fetches hold State through their shared_ptr and may still finish after this; closed stops
  // their batch callbacks, and cancelling ends them promptly.
  state_->closed = true;
  for (Fetch* f : state_->in_flight) g_cancellable_cancel(f->cancellable.get());
}

void LinkPreviewer::fetch(const std::vector<std::string>& urls, Done done) {
  auto batch = std::make_shared<Batch>();
  batch->results.resize(urls.size());
  batch->pending = urls.size();
  batch->done = std::move(done);
  // With no addresses the callback runs at once with an empty array.
  if (urls.empty()) {
    batch->done(Json::array());
    return;
  }
  std::vector<Fetch*> fetches;
  for (std::size_t k = 0; k < urls.size(); ++k) {
    auto* f = new Fetch;
    f->state = state_;
    f->batch = batch;
    f->index = k;
    f->shown_url = f->current_url = urls[k];
    f->cancellable.reset(g_cancellable_new());
    fetches.push_back(f);
  }
  // `pending` counts every page before any starts, so one that fails at once cannot end the batch early.
  for (Fetch* f : fetches) {
    // Pages beyond max_in_flight, counting those of other batches, are not fetched and count as
    // having no preview.
    if (state_->in_flight.size() >= state_->limits.max_in_flight) {
      Fetch::complete(f, std::nullopt);
      continue;
    }
    state_->in_flight.insert(f);
    // One timer covers the whole page, including redirects and reading the body.
    f->timer = g_timeout_add(state_->limits.timeout_ms, Fetch::on_timeout, f);
    Fetch::start(f);
  }
}

}  // namespace qs
