// Reading text out of HTML: character references and the text between tags.
#pragma once

#include <string>
#include <string_view>

namespace qs {

// The common named character references (&amp; &lt; &gt; &quot; &apos; &nbsp;) and numeric ones decoded;
// anything else stays as written.
std::string decode_html_entities(std::string_view text);
// Runs of white space become one blank; the ends are trimmed.
std::string collapse_white_space(std::string_view text);
// The text a reader sees: tags removed (those that break lines leave a blank), references decoded, runs of
// white space made one blank.
std::string html_to_text(std::string_view html);

}  // namespace qs
