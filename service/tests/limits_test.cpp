// The service against clients that misbehave: abandoned and silent connections, bursts of connections,
// oversized bodies, a database locked by another process, and writes from other sites' pages.
#include "db.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace qs_test;
using namespace std::chrono_literals;

namespace {

std::string get_request(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

}  // namespace

TEST(Limits, ConnectionsTheClientAbandonsAreReleased) {
  Service s;
  ASSERT_EQ(s.get_path("/api-general/utils/v1/health-check/").status, 200);
  const int at_start = s.open_fds();
  for (int i = 0; i < 2000; ++i) {
    RawConnection c(s.port());  // HTTP/1.1 keeps the connection alive unless the service ends it
    ASSERT_TRUE(c.send(get_request("/api-general/utils/v1/health-check/")));
    ASSERT_EQ(c.read_answer().status, 200) << "request " << i;
  }  // each client goes away here
  EXPECT_TRUE(wait_until([&] { return s.open_fds() <= at_start; }, 30s))
      << s.open_fds() << " descriptors open, " << at_start << " at the start";
  EXPECT_EQ(s.get_path("/api-general/utils/v1/version/").status, 200);
}

TEST(Limits, SilentConnectionsAreClosed) {
  Service s({"--idle-timeout", "1"});
  RawConnection silent(s.port()), half(s.port());
  ASSERT_TRUE(half.send("GET /api-general/utils/v1/version/ HTTP/1.1\r\nHo"));
  auto closed = [](const std::string&) { return false; };
  silent.read_until(closed, 15000);
  half.read_until(closed, 1000);
  EXPECT_TRUE(silent.closed_by_service());
  EXPECT_TRUE(half.closed_by_service());
}

// Connections wait in the listen backlog until the service accepts them. GLib's default of 10 sent a burst
// of 200 clients into SYN retries of up to 15 seconds.
TEST(Limits, TheListenBacklogHoldsABurstOfClients) {
  Service s;
  g_autofree char* out = nullptr;
  const std::string command = "ss -Hltn 'sport = :" + std::to_string(s.port()) + "'";
  if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr) || !out || !*out)
    GTEST_SKIP() << "ss (iproute2) is not available";
  // "LISTEN <queued> <backlog> <local address> <peer>"
  std::istringstream line(out);
  std::string state;
  int queued = 0, backlog = 0;
  line >> state >> queued >> backlog;
  EXPECT_EQ(state, "LISTEN") << out;
  EXPECT_GE(backlog, 200) << out;
}

// A body larger than the limit is refused from its headers, or as soon as a chunked body passes the limit;
// the service does not wait for (or keep) the rest.
TEST(Limits, OversizedBodiesAreRefusedBeforeTheyAreRead) {
  Service s({"--dev-outbox", "--max-body-bytes", "65536"});
  const std::string chunk = std::string(4096, 'a');
  std::string chunked;
  for (int i = 0; i < 32; ++i) chunked += "1000\r\n" + chunk + "\r\n";  // 128 KiB and no last chunk
  struct Case {
    const char* name;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"declared length, unknown path",
       "POST /nowhere/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 268435456\r\n\r\n" +
           chunk},
      {"declared length, a route",
       "POST /api-general/auth/v1/login-email/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 268435456\r\n\r\n" + chunk},
      {"chunked past the limit",
       "POST /api-general/auth/v1/login-email/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n" + chunked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port());
    conn.send(c.request);
    auto answer = conn.read_answer();
    EXPECT_EQ(answer.status, 413) << answer.raw;
    EXPECT_NE(answer.raw.find("65536"), std::string::npos) << answer.raw;
  }
  // Just below the limit the request goes through to the handler.
  auto fits = s.call("POST", "/auth/v1/login-email/", Json{{"data", "nobody@example.com"},
                                                             {"padding", std::string(60000, 'p')}});
  EXPECT_EQ(fits.status, 400) << fits.raw;
  EXPECT_TRUE(fits.body.contains("non_field_errors"));
}

TEST(Limits, ABusyDatabaseLeavesReadsAloneAndRefusesWritesQuickly) {
  Service s;
  qs::Database outside(s.data_dir() + "/quorbit.sqlite3");
  outside.exec("BEGIN IMMEDIATE");  // another process holds the write lock
  EXPECT_EQ(s.get_path("/api-general/utils/v1/version/").status, 200);
  EXPECT_EQ(s.get_path("/api-general/utils/v1/health-check/").status, 200);
  auto write = s.call("POST", "/auth/v1/login-email/", Json{{"data", "someone@example.com"}});
  EXPECT_EQ(write.status, 503) << write.raw;
  EXPECT_NE(write.body.value("detail", "").find("busy"), std::string::npos) << write.raw;
  EXPECT_FALSE(write.headers["retry-after"].empty());
  outside.exec("ROLLBACK");
  EXPECT_EQ(s.call("POST", "/auth/v1/login-email/", Json{{"data", "someone@example.com"}}).status, 400);
}

// Pages of other sites can send plain-text and form bodies without a preflight; none of them may act.
TEST(Limits, WritesFromOtherSitesAreRefused) {
  Service s;
  const std::string own = "http://127.0.0.1:" + std::to_string(s.port());
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"plain text", {{"Content-Type", "text/plain"}}, 415},
      {"form", {{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {"multipart on a JSON route", {{"Content-Type", "multipart/form-data; boundary=x"}}, 415},
      {"no type", {{"Content-Type", ""}}, 415},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"opaque origin", {{"Origin", "null"}}, 403},
      {"look-alike origin", {{"Origin", "http://localhost.evil.example"}}, 403},
      {"JSON with a charset", {{"Content-Type", "application/json; charset=utf-8"}}, 200},
      {"desktop shell", {{"Origin", "quorbit://localhost"}}, 200},
      {"loopback page", {{"Origin", "http://localhost:5173"}}, 200},
      {"the service's own pages", {{"Origin", own}}, 200},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string email = "site" + std::to_string(++n) + "@example.com";
    auto r = s.call("POST", "/auth/v1/register/", {}, "", c.headers,
                    Json{{"username", "site" + std::to_string(n)}, {"main_email", email}}.dump());
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_TRUE(r.body.contains(c.status == 200 ? "verify_id" : "detail")) << r.raw;
    auto outbox = s.get_path("/dev/outbox/").body;
    bool sent = std::any_of(outbox.begin(), outbox.end(), [&](const Json& e) { return e["to"] == email; });
    EXPECT_EQ(sent, c.status == 200) << "a refused request sent a code";
  }
  // Reading stays open to every origin (answers are only shared with allowed ones).
  EXPECT_EQ(s.get_path("/api-general/utils/v1/version/", {{"Origin", "http://evil.example"}}).status, 200);
}

TEST(Limits, HeadIsAnsweredLikeGetWithoutABody) {
  Service s;
  auto get = s.get_path("/api-general/utils/v1/version/");
  auto head = s.exchange("HEAD", "/api-general/utils/v1/version/", std::nullopt, "", {}, std::nullopt);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.raw.empty());
  EXPECT_EQ(head.headers["content-length"], std::to_string(get.raw.size()));
  EXPECT_EQ(s.exchange("HEAD", "/api-general/auth/v1/register/", std::nullopt, "", {}, std::nullopt).status, 405);
}
