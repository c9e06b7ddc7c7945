// Registration, login, one-time codes, invitation codes, tokens and persistence, against the real executable.
#include "service_fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qs_test;

namespace {

// Starts an e-mail login and returns its verify id, or an empty string when the answer has none,
// so a failed start shows up here as a status failure and later as a refused confirm.
std::string start_email_login(Service& s, const std::string& email) {
  auto r = s.call("POST", "/auth/v1/login-email/", Json{{"data", email}});
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body.value("verify_id", "");
}

// Confirms an e-mail login with fixed session fields and returns the whole answer, so the caller
// can check the status.
HttpResult confirm_email_login(Service& s, const std::string& verify_id, const std::string& code) {
  return s.call("POST", "/auth/v1/login-email/confirm/",
                Json{{"verify_id", verify_id}, {"verify_token", code}, {"session_name", "1700000000000_dev"},
                     {"device_id", "dev"}, {"is_safe_login", true}});
}

}  // namespace

TEST(Auth, RegisterThenLoginByEmailAndPhone) {
  Service s;
  // Registering with a mixed-case address stores it lower-cased, as main_email shows below.
  auto tokens = s.register_user("alice", "Alice@Example.com");
  for (const char* key : {"access", "refresh", "enterprise_token"}) EXPECT_TRUE(tokens[key].is_string()) << key;
  auto info = s.call("GET", "/account/v1/info/", {}, tokens["access"]);
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(info.body["username"], "alice");
  EXPECT_EQ(info.body["main_email"], "alice@example.com");

  // The code is accepted with surrounding spaces and in lower case, as users type it.
  std::string verify_id = start_email_login(s, "alice@example.com");
  std::string code = s.last_code("alice@example.com");
  // The typed code gets two leading spaces and one trailing space and is lower-cased, so the
  // service must trim it and match it without regard to case.
  std::string typed = "  " + code + " ";
  for (auto& c : typed) c = static_cast<char>(std::tolower(c));
  auto login = confirm_email_login(s, verify_id, typed);
  ASSERT_EQ(login.status, 200) << login.raw;
  EXPECT_EQ(s.call("GET", "/auth/v1/token/validate/", {}, login.body["access"]).status, 200);

  // Phone accounts log in through the phone endpoints.
  auto reg = s.call("POST", "/auth/v1/register/", Json{{"username", "phil"}, {"main_phone", "+4915112345678"}});
  ASSERT_EQ(reg.status, 200) << reg.raw;
  auto conf = s.call("POST", "/auth/v1/register/confirm/",
                     Json{{"verify_id", reg.body["verify_id"]}, {"verify_token", s.last_code("+4915112345678")},
                          {"session", "s"}, {"device_id", "d"}});
  ASSERT_EQ(conf.status, 200) << conf.raw;
  // Phone login is the same two-step exchange through the login-phone endpoints, here with
  // is_safe_login false.
  auto req = s.call("POST", "/auth/v1/login-phone/", Json{{"data", "+4915112345678"}});
  ASSERT_EQ(req.status, 200) << req.raw;
  auto ok = s.call("POST", "/auth/v1/login-phone/confirm/",
                   Json{{"verify_id", req.body["verify_id"]}, {"verify_token", s.last_code("+4915112345678")},
                        {"session_name", "n"}, {"device_id", "d"}, {"is_safe_login", false}});
  EXPECT_EQ(ok.status, 200) << ok.raw;
  // Each login opened a session of its own.
  auto sessions = s.call("GET", "/sessions/v1/all/", {}, login.body["access"]);
  ASSERT_EQ(sessions.status, 200);
  // The count is two, not three: the phone login belongs to phil, so alice's list holds her
  // registration and her e-mail login.
  EXPECT_EQ(sessions.body.size(), 2u);
}

// Every failure the sign-in screens tell apart, with the member of the error body they read.
TEST(Auth, FailureAnswersCarryTheMembersTheScreensRead) {
  Service s;
  // Setup for the cases: a confirmed account "taken", a registration for "newbie" left pending for
  // the confirm cases, and a login in progress for taken's address.
  s.register_user("taken", "taken@example.com");
  auto pending = s.call("POST", "/auth/v1/register/", Json{{"username", "newbie"}, {"main_email", "n@example.com"}});
  ASSERT_EQ(pending.status, 200);
  std::string login_id = start_email_login(s, "taken@example.com");

  // Each case gives the endpoint, the body, the error member that the screen reads and, for
  // ERR_CODE, its exact value; a null value means the member must be a list of messages.
  struct Case {
    const char* name;
    const char* path;
    Json body;
    const char* member;
    Json value;  // expected ERR_CODE value when member is ERR_CODE, else null
  };
  const std::vector<Case> cases = {
      {"login e-mail of nobody", "/auth/v1/login-email/", {{"data", "nobody@example.com"}}, "non_field_errors", {}},
      {"login e-mail malformed", "/auth/v1/login-email/", {{"data", "not-an-address"}}, "email", {}},
      {"login phone of nobody", "/auth/v1/login-phone/", {{"data", "+4915199999999"}}, "non_field_errors", {}},
      {"login phone malformed", "/auth/v1/login-phone/", {{"data", "+12 34"}}, "phone", {}},
      {"login confirm wrong code", "/auth/v1/login-email/confirm/",
       {{"verify_id", login_id}, {"verify_token", "WRONG1"}, {"session_name", "n"}, {"device_id", "d"}},
       "non_field_errors", {}},
      {"register e-mail taken", "/auth/v1/register/", {{"username", "other"}, {"main_email", "taken@example.com"}},
       "email", {}},
      {"register name taken", "/auth/v1/register/", {{"username", "taken"}, {"main_email", "x@example.com"}},
       "non_field_errors", {}},
      {"register short name without invitation", "/auth/v1/register/",
       {{"username", "ab"}, {"main_email", "ab@example.com"}}, "non_field_errors", {}},
      {"register unknown invitation", "/auth/v1/register/",
       {{"username", "ab"}, {"main_email", "ab@example.com"}, {"access_code", "NOPE"}}, "non_field_errors", {}},
      {"register without address", "/auth/v1/register/", {{"username", "someone"}}, "non_field_errors", {}},
      {"resend of unknown registration", "/auth/v1/register/resend/", {{"verify_id", "0000"}}, "ERR_CODE",
       "BODY_NOT_VALID"},
      {"register confirm missing code", "/auth/v1/register/confirm/", {{"verify_id", pending.body["verify_id"]}},
       "ERR_CODE", "BODY_NOT_VALID"},
      {"register confirm wrong code", "/auth/v1/register/confirm/",
       {{"verify_id", pending.body["verify_id"]}, {"verify_token", "ZZZZZZ"}, {"session", "s"}, {"device_id", "d"}},
       "non_field_errors", {}},
      {"register with a number as name", "/auth/v1/register/", {{"username", 42}, {"main_email", "q@example.com"}},
       "ERR_CODE", "BODY_NOT_VALID"},
  };
  // SCOPED_TRACE adds the case name to every failure in the loop. The ASSERTs stop at the first
  // case whose answer is not an object or lacks the member.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = s.call("POST", c.path, c.body);
    EXPECT_EQ(r.status, 400) << r.raw;
    ASSERT_TRUE(r.body.is_object()) << r.raw;
    ASSERT_TRUE(r.body.contains(c.member)) << r.raw;
    // For field errors the member must be an array whose first element is a string.
    if (c.value.is_null()) {
      EXPECT_TRUE(r.body[c.member].is_array() && r.body[c.member][0].is_string()) << r.raw;
    } else {
      EXPECT_EQ(r.body[c.member], c.value);
    }
  }
  // A body that is not JSON at all.
  auto bad = s.call("POST", "/auth/v1/register/", {}, "", {}, std::string("{\"username\": "));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body["ERR_CODE"], "BODY_NOT_VALID");
  // None of the failed registrations created an account.
  EXPECT_EQ(s.call("POST", "/auth/v1/login-email/", Json{{"data", "x@example.com"}}).status, 400);
}

TEST(Auth, CodesWorkOnceAndOnlyForAFewAttempts) {
  Service s;
  s.register_user("carol", "carol@example.com");

  // The first code logs in once; the same verify id and code then fail, so a successful login uses
  // the code up.
  std::string first = start_email_login(s, "carol@example.com");
  std::string code = s.last_code("carol@example.com");
  EXPECT_EQ(confirm_email_login(s, first, code).status, 200);
  EXPECT_EQ(confirm_email_login(s, first, code).status, 400) << "a used code must not work again";

  std::string second = start_email_login(s, "carol@example.com");
  std::string good = s.last_code("carol@example.com");
  // The second login sends a fresh code that differs from the first.
  EXPECT_NE(good, code);
  // Five wrong attempts use up this login, and afterwards the right code is refused with 400 as
  // well.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(confirm_email_login(s, second, "AAAAAA").status, 400);
  EXPECT_EQ(confirm_email_login(s, second, good).status, 400) << "the right code after five wrong ones";
}

TEST(Auth, CodesExpire) {
  // The code lifetime is set to one second, and the sleep below waits 2.1 seconds, well past it.
  Service s({"--dev-outbox", "--code-ttl", "1"});
  s.register_user("dave", "dave@example.com");
  std::string id = start_email_login(s, "dave@example.com");
  std::string code = s.last_code("dave@example.com");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(confirm_email_login(s, id, code).status, 400);
}

TEST(Auth, ResendReplacesTheRegistrationCode) {
  Service s;
  // The resend answers with a new verify id. The old id with the old code is then refused, and
  // only the new pair registers.
  auto r = s.call("POST", "/auth/v1/register/", Json{{"username", "erin"}, {"main_email", "erin@example.com"}});
  std::string old_code = s.last_code("erin@example.com");
  auto again = s.call("POST", "/auth/v1/register/resend/", Json{{"verify_id", r.body["verify_id"]}});
  ASSERT_EQ(again.status, 200);
  ASSERT_NE(again.body["verify_id"], r.body["verify_id"]);
  auto old_try = s.call("POST", "/auth/v1/register/confirm/",
                        Json{{"verify_id", r.body["verify_id"]}, {"verify_token", old_code}, {"session", "s"},
                             {"device_id", "d"}});
  EXPECT_EQ(old_try.status, 400);
  auto ok = s.call("POST", "/auth/v1/register/confirm/",
                   Json{{"verify_id", again.body["verify_id"]}, {"verify_token", s.last_code("erin@example.com")},
                        {"session", "s"}, {"device_id", "d"}});
  EXPECT_EQ(ok.status, 200) << ok.raw;
}

TEST(Auth, ShortNamesNeedAnInvitationThatWorksOnce) {
  Service s;
  // run_once runs the executable once against this service's data directory: creating invitation
  // welcome1 exits with status 0 and prints the code in upper case. The running service then
  // accepts that invitation, so it sees codes added by a separate run on the same directory.
  auto [status, out] = Service::run_once({"--data-dir", s.data_dir(), "--create-invitation", "welcome1"});
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("WELCOME1"), std::string::npos);
  // A one-character invitation code is refused with a nonzero exit status.
  EXPECT_NE(Service::run_once({"--data-dir", s.data_dir(), "--create-invitation", "x"}).first, 0);

  // Registers and confirms a user with the invitation typed in lower case; a failed register
  // answer is returned as it is.
  auto reg = [&](const char* name, const char* email) {
    auto r = s.call("POST", "/auth/v1/register/", Json{{"username", name}, {"main_email", email},
                                                        {"access_code", "welcome1"}});
    if (r.status != 200) return r;
    return s.call("POST", "/auth/v1/register/confirm/",
                  Json{{"verify_id", r.body["verify_id"]}, {"verify_token", s.last_code(email)}, {"session", "s"},
                       {"device_id", "d"}});
  };
  // jo, a two-character name, registers with the invitation. al then fails with a field error
  // because the invitation has been used.
  EXPECT_EQ(reg("jo", "jo@example.com").status, 200);
  auto second = reg("al", "al@example.com");
  EXPECT_EQ(second.status, 400) << second.raw;
  EXPECT_TRUE(second.body.contains("non_field_errors"));
}

TEST(Auth, AccessTokensExpireAndRefreshTokensRotate) {
  // Access tokens live one second here: after 2.1 seconds validation answers 401 while the refresh
  // token still works.
  Service s({"--dev-outbox", "--access-ttl", "1"});
  auto tokens = s.register_user("frank", "frank@example.com");
  EXPECT_EQ(s.call("GET", "/auth/v1/token/validate/", {}, tokens["access"]).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(s.call("GET", "/auth/v1/token/validate/", {}, tokens["access"]).status, 401);

  // Refreshing yields a new pair. Afterwards the old refresh token is refused, an access token is
  // refused as a refresh token, and the new refresh token works.
  auto fresh = s.call("POST", "/auth/v1/token/refresh/", Json{{"refresh", tokens["refresh"]}});
  ASSERT_EQ(fresh.status, 200) << fresh.raw;
  EXPECT_EQ(s.call("GET", "/auth/v1/token/validate/", {}, fresh.body["access"]).status, 200);
  EXPECT_EQ(s.call("POST", "/auth/v1/token/refresh/", Json{{"refresh", tokens["refresh"]}}).status, 401)
      << "the replaced refresh token must not work again";
  EXPECT_EQ(s.call("POST", "/auth/v1/token/refresh/", Json{{"refresh", fresh.body["access"]}}).status, 401)
      << "an access token is no refresh token";
  EXPECT_EQ(s.call("POST", "/auth/v1/token/refresh/", Json{{"refresh", fresh.body["refresh"]}}).status, 200);
}

TEST(Auth, BadTokensAndLogout) {
  Service s;
  auto tokens = s.register_user("gina", "gina@example.com");
  std::string access = tokens["access"];
  std::string tampered = access;
  // Flips the middle character between 'A' and 'B', so the token differs from the original in
  // exactly one place whatever that character was.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
  for (const std::string& t : {std::string(), std::string("garbage"), tampered, tokens["refresh"].get<std::string>()})
    EXPECT_EQ(s.call("GET", "/auth/v1/token/validate/", {}, t).status, 401) << t;
  // Logout ends both tokens of the session: the access token then gets 401 and the refresh token
  // can no longer be refreshed.
  EXPECT_EQ(s.call("DELETE", "/auth/v1/logout/", {}, access).status, 200);
  EXPECT_EQ(s.call("GET", "/account/v1/info/", {}, access).status, 401) << "logout ends the session's tokens";
  EXPECT_EQ(s.call("POST", "/auth/v1/token/refresh/", Json{{"refresh", tokens["refresh"]}}).status, 401);
}

TEST(Auth, AccountsAndTokensSurviveARestart) {
  // The data directory outlives both services.
  TempDir dir;
  Json tokens;
  {
    // The first service lives in this block and is stopped at its end, before the second starts on
    // the same directory.
    Service s({"--dev-outbox"}, dir.path);
    tokens = s.register_user("hank", "hank@example.com");
    auto edit = s.call("PATCH", "/account/v1/info/edit/", Json{{"first_name", "Hank"}}, tokens["access"]);
    ASSERT_EQ(edit.status, 200);
  }
  // The restarted service accepts the old access token, returns the edited name and can still log
  // the user in.
  Service again({"--dev-outbox"}, dir.path);
  auto info = again.call("GET", "/account/v1/info/", {}, tokens["access"]);
  ASSERT_EQ(info.status, 200) << info.raw;
  EXPECT_EQ(info.body["first_name"], "Hank");
  auto login = again.login_email("hank@example.com");
  EXPECT_TRUE(login["access"].is_string());
}

// A new code ends the older ones; sends per address and per client and wrong codes per address are limited,
// and a refusal says when to try again.
TEST(Auth, CodesAreThrottledAndOnlyTheNewestWorks) {
  // This run allows eight code sends per client and three wrong codes per address. The refusal
  // below shows the per-address send limit at five.
  Service s({"--dev-outbox", "--code-sends-per-client", "8", "--code-failures-per-address", "3"});
  s.register_user("olga", "olga@example.com");  // the first code sent to this address
  // The registration sent the first code and this login the second; the loop sends the third to
  // fifth.
  std::string first_id = start_email_login(s, "olga@example.com");
  std::string first_code = s.last_code("olga@example.com");
  for (int i = 0; i < 3; ++i) start_email_login(s, "olga@example.com");  // five codes in all
  // The oldest login code fails once newer ones exist.
  EXPECT_EQ(confirm_email_login(s, first_id, first_code).status, 400) << "an older code still worked";

  // A sixth send to the same address gets 429. Retry-After must lie between 1 and 600 seconds and
  // agree with retry_after and with the text of detail.
  auto refused = s.call("POST", "/auth/v1/login-email/", Json{{"data", "olga@example.com"}});
  EXPECT_EQ(refused.status, 429) << refused.raw;
  // A missing header becomes "0", so the check below fails instead of stoi throwing.
  const int retry = std::stoi(refused.headers["retry-after"].empty() ? "0" : refused.headers["retry-after"]);
  EXPECT_GT(retry, 0);
  EXPECT_LE(retry, 600);
  EXPECT_EQ(refused.body["retry_after"], retry);
  EXPECT_NE(refused.body.value("detail", "").find("Try again in " + std::to_string(retry)), std::string::npos)
      << refused.raw;

  // Wrong codes: after three, not even the right code is taken.
  auto pete = s.call("POST", "/auth/v1/register/", Json{{"username", "pete"}, {"main_email", "pete@example.com"}});
  ASSERT_EQ(pete.status, 200) << pete.raw;
  Json confirm = {{"verify_id", pete.body["verify_id"]}, {"session", "s"}, {"device_id", "d"}};
  for (int i = 0; i < 3; ++i) {
    confirm["verify_token"] = "WRONG" + std::to_string(i);
    EXPECT_EQ(s.call("POST", "/auth/v1/register/confirm/", confirm).status, 400);
  }
  // After three wrong codes even pete's correct, newest code is answered with 429 and a
  // Retry-After.
  confirm["verify_token"] = s.last_code("pete@example.com");
  auto locked = s.call("POST", "/auth/v1/register/confirm/", confirm);
  EXPECT_EQ(locked.status, 429) << locked.raw;
  EXPECT_FALSE(locked.headers["retry-after"].empty());

  // Per client: six codes so far; two more addresses make the eight this client may have.
  for (const char* name : {"quinn", "rita"}) {
    auto r = s.call("POST", "/auth/v1/register/", Json{{"username", name}, {"main_email", std::string(name) + "@example.com"}});
    EXPECT_EQ(r.status, 200) << r.raw;
  }
  // This is the ninth code from this client. It is refused by the per-client limit although sven's
  // address has had no code, and the refused olga request is not among the eight.
  auto busy = s.call("POST", "/auth/v1/register/", Json{{"username", "sven"}, {"main_email", "sven@example.com"}});
  EXPECT_EQ(busy.status, 429) << busy.raw;
  EXPECT_NE(busy.body.value("detail", "").find("device"), std::string::npos) << busy.raw;
}
