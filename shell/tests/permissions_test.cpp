// Permissions of the view: granted to the application's own documents only.
#include "permissions.h"

#include <gtest/gtest.h>

// Each case pairs a URI with whether is_own_document must accept it: scheme and host match
// regardless of case, while any port, user part, other host, other scheme, empty text or malformed
// text is refused.
TEST(Permissions, OnlyForOurOwnDocuments) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"quorbit://localhost/index.html", true},
      {"quorbit://localhost/index.html#/chats", true},
      {"QUORBIT://LOCALHOST/", true},
      {"quorbit://localhost:8000/index.html", false},
      {"quorbit://evil.example/index.html", false},
      {"quorbit://user@localhost/index.html", false},
      {"http://localhost/index.html", false},
      {"http://127.0.0.1:8000/meet/call_1_ann_x", false},
      {"https://quorbit.app/", false},
      {"", false},
      {"not a uri", false},
  };
  // Streaming the URI into the assertion names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(quorbit::is_own_document(c.uri), c.allowed) << c.uri;
}
