// Link previews of plain messages: the links of a text, and filling `ogp` once the pages have been read.
#include "areas/messages/messages.h"

#include "html_text.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qs {

namespace {

// libsoup's flags for parsing HTTP URIs, cast to the flag type that g_uri_parse takes.
constexpr auto kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// Links longer than this are skipped rather than cut.
constexpr std::size_t kMaxLinkBytes = 2048;

// Whitespace, control bytes, quotes, angle brackets and backticks end a link. A link inside
// href="..." therefore stops at the closing quote.
bool ends_link(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

bool starts_link(const std::string& html, std::size_t at) {
  // The case-insensitive compare stops at the string's terminating nul, so a position near the end
  // simply fails to match.
  auto is = [&](const char* prefix) { return g_ascii_strncasecmp(html.c_str() + at, prefix, std::strlen(prefix)) == 0; };
  if (!is("http://") && !is("https://")) return false;
  // "xhttp://" is no link of its own.
  return at == 0 || !g_ascii_isalnum(html[at - 1]);
}

// Returns nullptr for encrypted content, for anything that is not an object, and for a missing or
// non-string `text`.
const Json* plain_text(const Json& content) {
  if (!content.is_object() || content.contains("encrypt_data")) return nullptr;
  auto it = content.find("text");
  return it != content.end() && it->is_string() ? &*it : nullptr;
}

bool same_text(const Json& content, const Json& previous) {
  // A null `previous` (a new message) has no plain text, so the result is false.
  const Json *now = plain_text(content), *before = plain_text(previous);
  return now && before && *now == *before;
}

// Runs once the pages are read: the message gets the previews when it still says what was read.
void store_previews(App& app, Chat chat, std::int64_t message_id, const Json& text, const Json& previews) {
  // Frames are built inside the transaction but sent only after it ends, so members see only
  // committed content.
  MemberFrames frames;
  {
    Transaction tx(app.db);
    auto message = load_message(app.db, chat.id, message_id);
    if (!message || message->is_deleted) return;
    Json content = parse_stored(message->content);
    const Json* now = plain_text(content);
    // Skips the update when the text changed after the pages were read, or when the stored `ogp`
    // already equals the fetched previews. An early return leaves the transaction uncommitted.
    if (!now || *now != text || content.value("ogp", Json::array()) == previews) return;
    content["ogp"] = previews;
    app.db.run("UPDATE messages SET content = ? WHERE id = ?", content.dump(), message_id);
    frames = member_frames(app.db, chat, message_id);
    tx.commit();
  }
  send_member_frames(app, frames);
}

}  // namespace

std::vector<std::string> links_in_text(const std::string& html, std::size_t max) {
  std::vector<std::string> links;
  // Scanning stops once `max` links are found. Setting i to `end` then resumes after the current
  // link.
  for (std::size_t i = 0; i < html.size() && links.size() < max; ++i) {
    if (!starts_link(html, i)) continue;
    std::size_t end = i;
    while (end < html.size() && !ends_link(html[end])) ++end;
    std::string link = decode_html_entities(std::string_view(html).substr(i, end - i));
    // Punctuation after a link belongs to the sentence.
    while (!link.empty() && std::strchr(".,;:!?)]}", link.back())) link.pop_back();
    i = end;
    g_autoptr(GUri) uri = g_uri_parse(link.c_str(), kHttpUriFlags, nullptr);
    // The link must parse as an HTTP URI with a non-empty host.
    if (!uri || !g_uri_get_host(uri) || !*g_uri_get_host(uri) || link.size() > kMaxLinkBytes) continue;
    if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(std::move(link));
  }
  return links;
}

void keep_own_previews(Json& content, const Json& previous) {
  if (content.contains("encrypt_data")) return;
  // Stored previews carry over only when the plain text is unchanged; otherwise any `ogp` sent by
  // the client is dropped.
  if (same_text(content, previous) && previous.contains("ogp")) content["ogp"] = previous["ogp"];
  else content.erase("ogp");
}

void preview_links_after_commit(Ctx& ctx, const Chat& chat, std::int64_t message_id, const Json& content,
                                const Json& previous) {
  const Json* text = plain_text(content);
  // Unchanged text already has its previews, so no fetch is started.
  if (!text || same_text(content, previous)) return;
  auto links = links_in_text(text->get<std::string>(), kMaxPreviewedLinks);
  if (links.empty()) return;
  App& app = ctx.app;
  // The chat, the text and the links are copied into the callback, so they outlive the request.
  ctx.after_commit([&app, chat, message_id, text = *text, links = std::move(links)] {
    // The previewer never calls back once it (and with it the service) is gone.
    app.previews.fetch(links, [&app, chat, message_id, text](Json previews) {
      try {
        // Catching here stops a storage error from leaving the previewer's callback. Only a log
        // line remains.
        store_previews(app, chat, message_id, text, previews);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorbit-service: link previews of message %lld were not stored: %s\n",
                     static_cast<long long>(message_id), e.what());
      }
    });
  });
}

}  // namespace qs
