/*
 * Tests the document table: the embedded table must hold every regular file of the web build
 * directory under "/" plus its relative path and expand to the same bytes, while the fixture table
 * checks resolve's fall-back order, exact find, content types by extension and the refusal of
 * corrupt compressed data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "document_table.h"

namespace quorbit {
// The table generated from tests/fixture-web.
const DocumentTable& fixture_document_table();
}  // namespace quorbit

namespace {

namespace fs = std::filesystem;
using quorbit::DocumentTable;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Reduces a resolve result to the key it was found under, or "<nothing>" when nothing resolved.
std::string served(const DocumentTable& table, std::string_view request) {
  const auto document = table.resolve(request);
  if (!document) return "<nothing>";
  return std::string(document->path);
}

TEST(EmbeddedDocumentTable, EveryDocumentOfTheWebBuildExpandsByteIdentical) {
  const auto& table = quorbit::embedded_document_table();
  ASSERT_TRUE(table.is_consistent());
  const fs::path web_dir = QUORBIT_WEB_DIR;
  std::set<std::string> on_disk;
  for (const auto& item : fs::recursive_directory_iterator(web_dir)) {
    if (!item.is_regular_file()) continue;
    // generic_string uses '/' separators, matching the table's keys, e.g. "assets/app.js" becomes
    // "/assets/app.js".
    const auto key = "/" + fs::relative(item.path(), web_dir).generic_string();
    on_disk.insert(key);
    const auto document = table.find(key);
    ASSERT_TRUE(document) << key << " is missing from the table";
    const auto expanded = quorbit::expand(*document);
    ASSERT_TRUE(expanded) << key << " does not expand";
    EXPECT_EQ(*expanded, read_file(item.path())) << key << " differs after expansion";
  }
  // Each file was found and the counts agree, so the table holds no document beyond the files on
  // disk.
  EXPECT_EQ(on_disk.size(), table.size());
  EXPECT_TRUE(on_disk.contains("/index.html"));
  EXPECT_TRUE(on_disk.contains("/v.txt"));
}

TEST(DocumentLookup, RulesInOrder) {
  const auto& table = quorbit::fixture_document_table();
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/v.txt", "/v.txt"},                                   // exact key
      {"/docs", "/docs/index.html"},                          // path + /index.html
      {"/docs/", "/docs/index.html"},                         // a trailing slash reaches the same index
      {"/about", "/about.html"},                              // path + .html
      {"/timeline", "/index.html"},                           // application routes get the entry document
      {"/chats/chat/12", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/favicon/site.webmanifest?v=3", "/favicon/site.webmanifest"},  // query is not part of the key
      {"/v.txt#fragment", "/v.txt"},                          // nor is the fragment
      {"/docs?x=1#y", "/docs/index.html"},
      {"/about/a%20b.css", "/about/a b.css"},                 // percent-encoded paths are decoded
      {"/V.TXT", "/index.html"},                              // keys are case-sensitive
      {"/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(served(table, c.request), c.served) << "request " << c.request;
  }
}

TEST(DocumentLookup, UnknownKeysAreNotFoundExactly) {
  const auto& table = quorbit::fixture_document_table();
  // find does no fall-back: "/docs" resolves but is not itself a key, and "index.html" lacks the
  // leading slash that resolve would add.
  for (const char* key : {"/missing", "/index.htm", "/v.txt/", "index.html", "/docs"}) {
    EXPECT_FALSE(table.find(key)) << key;
  }
  EXPECT_TRUE(table.find("/index.html"));
}

TEST(DocumentLookup, ContentTypesFromExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-DDffYj8L.js", "text/javascript; charset=utf-8"},
      {"/assets/index.CSS", "text/css; charset=utf-8"},
      {"/nn/behavior.json", "application/json"},
      {"/favicon/site.webmanifest", "application/manifest+json"},
      {"/images/corrupted-file.jpg", "image/jpeg"},
      {"/line-awesome/1.3.0/fonts/la-solid-900.woff2", "font/woff2"},
      {"/no-extension-picture", ""},  // left to sniffing
      {"/dir.d/file", ""},            // a dot in a directory name is no extension
  };
  for (const auto& c : cases) EXPECT_EQ(quorbit::content_type_for_path(c.path), c.type) << c.path;
}

TEST(DocumentLookup, CorruptCompressedBytesAreRefused) {
  const auto& table = quorbit::fixture_document_table();
  auto document = *table.find("/v.txt");
  auto wrong_size = document;
  // One byte more than the stream yields must be refused, not padded.
  wrong_size.expanded_size += 1;
  EXPECT_FALSE(quorbit::expand(wrong_size));
  auto truncated = document;
  // Half the stream is an incomplete brotli stream.
  truncated.compressed = truncated.compressed.first(truncated.compressed.size() / 2);
  EXPECT_FALSE(quorbit::expand(truncated));
  // The unchanged document still expands, to the fixture's v.txt content.
  EXPECT_EQ(*quorbit::expand(document), "2.10.7");
}

}  // namespace
