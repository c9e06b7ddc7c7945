// The HTTP surface: CORS, the resources host, the web root, utilities, unknown paths and the dev outbox.
#include "service_fixture.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace qs_test;

// Each origin is tried as a preflight and as a plain GET, so both answer paths must agree. Near
// misses, such as a host that only begins with "localhost.", https on the loopback address,
// another host under the custom scheme and the literal "null", must get no allow-origin header at
// all, not merely a different one.
TEST(Server, CorsAllowsTheShellAndLoopbackOriginsOnly) {
  Service s;
  struct Case {
    const char* origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"quorbit://localhost", true},        {"http://127.0.0.1:5173", true}, {"http://localhost:8080", true},
      {"http://localhost", true},           {"http://evil.example", false},  {"http://localhost.evil.example", false},
      {"https://127.0.0.1:5173", false},    {"quorbit://other", false},      {"null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    // An allowed preflight is 204, echoes the exact origin and lists PATCH and "Authorization",
    // the latter matched case-sensitively as the service spells it.
    auto pre = s.exchange("OPTIONS", "/api-general/account/v1/info/", std::nullopt, "",
                          {{"Origin", c.origin}, {"Access-Control-Request-Method", "PATCH"},
                           {"Access-Control-Request-Headers", "authorization,content-type"}},
                          std::nullopt);
    auto get = s.get_path("/api-general/utils/v1/version/", {{"Origin", c.origin}});
    if (c.allowed) {
      EXPECT_EQ(pre.status, 204);
      EXPECT_EQ(pre.headers["access-control-allow-origin"], c.origin);
      EXPECT_NE(pre.headers["access-control-allow-methods"].find("PATCH"), std::string::npos);
      EXPECT_NE(pre.headers["access-control-allow-headers"].find("Authorization"), std::string::npos);
      EXPECT_EQ(get.headers["access-control-allow-origin"], c.origin);
    } else {
      EXPECT_EQ(pre.headers.count("access-control-allow-origin"), 0u);
      EXPECT_EQ(get.headers.count("access-control-allow-origin"), 0u);
    }
  }
}

// The paths end in .webp but the bytes must be a PNG: bytes 1 to 3 spell "PNG", and be32 reads the
// big-endian IHDR width and height at offsets 16 and 20, so size 150 must read 150 twice. Only the
// three listed sizes exist.
TEST(Server, DefaultAvatarsArePicturesOfTheirSize) {
  Service s;
  for (int size : {45, 150, 420}) {
    auto r = s.get_path("/avatars/default-avatar-" + std::to_string(size) + ".webp");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-type"], "image/png");
    ASSERT_GT(r.raw.size(), 24u);
    EXPECT_EQ(r.raw.substr(1, 3), "PNG");
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(r.raw[at]) << 24) | (static_cast<unsigned char>(r.raw[at + 1]) << 16) |
             (static_cast<unsigned char>(r.raw[at + 2]) << 8) | static_cast<unsigned char>(r.raw[at + 3]);
    };
    EXPECT_EQ(be32(16), size);
    EXPECT_EQ(be32(20), size);
  }
  EXPECT_EQ(s.get_path("/avatars/default-avatar-46.webp").status, 404);
}

// The default Service passes --dev-outbox; giving any argument list replaces that default, so
// `plain` has no outbox and no feedback list. GET on the registration path gives 405, not 404,
// while unknown paths under either API prefix give 404.
TEST(Server, UtilitiesUnknownPathsAndMethods) {
  Service s;
  EXPECT_EQ(s.get_path("/api-general/utils/v1/health-check/").status, 200);
  EXPECT_EQ(s.get_path("/api-general/utils/v1/version/").body["version"], "2.10.7");
  EXPECT_EQ(s.get_path("/api-general/no/such/thing/").status, 404);
  EXPECT_EQ(s.get_path("/api-sfs/anything/").status, 404);
  EXPECT_EQ(s.get_path("/api-general/auth/v1/register/").status, 405);
  EXPECT_EQ(s.get_path("/dev/outbox/").status, 200);

  Service plain({"--service-version", "3.0.1"});
  EXPECT_EQ(plain.get_path("/api-general/utils/v1/version/").body["version"], "3.0.1");
  EXPECT_EQ(plain.get_path("/dev/outbox/").status, 404) << "the outbox exists only with --dev-outbox";
  EXPECT_EQ(plain.get_path("/dev/feedback/").status, 404) << "so does the feedback list";
}

// A sibling temporary directory holds text that must never be served, reachable from the root by
// climbing out or through link.txt, a symlink placed inside the root. Paths with no file behind
// them, such as /timeline, fall back to index.html.
TEST(Server, WebRootServesFilesFallsBackToIndexAndStaysInside) {
  TempDir root;
  TempDir outside;
  auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
  write(root.path + "/index.html", "<!doctype html>index");
  g_mkdir(std::string(root.path + "/assets").c_str(), 0700);
  write(root.path + "/assets/app.js", "console.log(1)");
  write(outside.path + "/secret.txt", "top secret");
  symlink((outside.path + "/secret.txt").c_str(), (root.path + "/link.txt").c_str());

  Service s({"--web-root", root.path});
  auto js = s.get_path("/assets/app.js");
  EXPECT_EQ(js.raw, "console.log(1)");
  EXPECT_NE(js.headers["content-type"].find("javascript"), std::string::npos);
  for (const char* path : {"/", "/timeline", "/chats/chat/5"}) EXPECT_EQ(s.get_path(path).raw, "<!doctype html>index");

  // escape climbs out of the root and into the sibling by its last path component; the other paths
  // spell the climb with percent-encoded dots or slashes. Only the absence of the text is checked,
  // so any status passes.
  std::string escape = "/../" + outside.path.substr(outside.path.rfind('/') + 1) + "/secret.txt";
  for (const std::string& path : {escape, std::string("/%2e%2e/secret.txt"), std::string("/assets%2F..%2F..%2Fsecret.txt"),
                                  std::string("/link.txt")}) {
    SCOPED_TRACE(path);
    auto r = s.get_path(path);
    EXPECT_EQ(r.raw.find("top secret"), std::string::npos);
  }
}
