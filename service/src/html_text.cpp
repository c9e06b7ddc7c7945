/*
 * Turns HTML fragments into one line of plain text. html_to_text removes tags, putting a space
 * where a block or line-break tag stood. It then decodes character references and finally
 * collapses runs of whitespace.
 */
#include "html_text.h"

#include <glib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace qs {

std::string decode_html_entities(std::string_view text) {
  static const std::map<std::string, std::string, std::less<>> kNamed = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  constexpr std::size_t kLongestReference = 10;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // A '&' with no ';' within 10 characters is copied as it stands, as is a reference that fails
    // below. Scanning then resumes right after the '&'.
    if (semi == std::string_view::npos || semi - i > kLongestReference) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // The number must be nonzero, contain only digits of its base and be a valid character.
      // "&#65;" gives code 65, written as UTF-8 in at most 6 bytes.
      if (!digits.empty() && end && *end == '\0' && code > 0 && g_unichar_validate(static_cast<gunichar>(code))) {
        char buf[6];
        out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), buf)));
        i = semi;
        continue;
      }
    } else if (auto it = kNamed.find(name); it != kNamed.end()) {
      out += it->second;
      i = semi;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    // Leading blanks are dropped because out is still empty, and a run of blanks becomes one
    // space. "  a \n b " gives "a b".
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string html_to_text(std::string_view html) {
  // Tags that end a line or a block stand for a blank; inline ones (b, i, span, a ...) for nothing.
  static const std::set<std::string, std::less<>> kBreaking = {"br", "p", "div", "li", "ul", "ol", "tr", "td",
                                                                "th", "h1", "h2", "h3", "h4", "h5", "h6",
                                                                "blockquote", "pre", "hr"};
  std::string text;
  text.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '<') {
      text += html[i];
      continue;
    }
    const std::size_t close = html.find('>', i);
    // An unclosed '<' ends the text, and everything after it is dropped.
    if (close == std::string_view::npos) break;
    std::size_t name_at = i + 1 < close && html[i + 1] == '/' ? i + 2 : i + 1;
    std::string name;
    while (name_at < close && g_ascii_isalnum(html[name_at])) name += g_ascii_tolower(html[name_at++]);
    if (kBreaking.count(name)) text += ' ';
    i = close;
  }
  // Entities are decoded only after the tags are gone, so "&lt;b&gt;" stays as visible "<b>".
  // "a<br>b<i>c</i>" gives "a bc".
  return collapse_white_space(decode_html_entities(text));
}

}  // namespace qs
