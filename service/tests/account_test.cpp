// Account, sessions, extra contacts, counters, utilities and the other authenticated endpoints.
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

// Every authenticated endpoint refuses a missing or invalid token, and none of them writes anything then.
TEST(Account, AuthenticatedEndpointsNeedAToken) {
  // Each endpoint is called twice and must answer 401 both times. The body is an empty JSON object
  // whatever the method, so the test fails if a handler checks the body before the token and
  // answers 400.
  Service s;
  const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"GET", "/account/v1/info/"},           {"PATCH", "/account/v1/info/edit/"},
      {"GET", "/account/v1/extra-emails/"},   {"GET", "/account/v1/extra-phones/"},
      {"POST", "/account/v1/add-extra-email/"}, {"GET", "/account/v1/did/"},
      {"POST", "/account/v1/track/"},         {"GET", "/enterprise/v1/list/"},
      {"GET", "/specialists/v1/specialist/someone/"}, {"GET", "/sessions/v1/all/"},
      {"GET", "/key/v1/get/"},                {"POST", "/key/v1/save/"},
      {"GET", "/counters/v1/get/all/"},       {"GET", "/counters/v1/sync/"},
      {"POST", "/utils/v1/send-feedback/"},   {"POST", "/auth/v1/login-qr/"},
      {"GET", "/auth/v1/token/validate/"},    {"DELETE", "/auth/v1/logout/"},
  };
  for (const auto& [method, path] : endpoints) {
    // The empty string stands for a missing token and "not.a.token" for a malformed one. The
    // failure message names the method, the path and the raw answer.
    for (const std::string token : {"", "not.a.token"}) {
      auto r = s.call(method, path, Json::object(), token);
      EXPECT_EQ(r.status, 401) << method << " " << path << " " << r.raw;
    }
  }
}

TEST(Account, InfoEditAndBadEditsChangeNothing) {
  Service s;
  std::string t = s.register_user("mia", "mia@example.com")["access"];
  auto info = s.call("GET", "/account/v1/info/", {}, t);
  ASSERT_EQ(info.status, 200);
  // Every listed member must be present in the info answer, even those still null for a new
  // account, such as last_name, which is checked further down.
  for (const char* field : {"date_joined", "username", "timezone", "week_start", "is_premium", "is_specialist",
                            "showed_onboarding", "type", "avatar", "custom_status", "first_name", "last_name",
                            "third_name", "main_email", "main_phone"})
    EXPECT_TRUE(info.body.contains(field)) << field;
  // A fresh account starts with onboarding not shown, so the edit below that turns it true is a
  // visible change.
  EXPECT_EQ(info.body["showed_onboarding"], false);

  // The answer to the PATCH is the updated record, so its values are checked without a second GET.
  auto edit = s.call("PATCH", "/account/v1/info/edit/",
                     Json{{"week_start", 7}, {"showed_onboarding", true}, {"timezone", "UTC +02:00"},
                          {"first_name", "Mia"}},
                     t);
  ASSERT_EQ(edit.status, 200) << edit.raw;
  EXPECT_EQ(edit.body["showed_onboarding"], true);
  EXPECT_EQ(edit.body["week_start"], 7);

  // Each bad body pairs a valid last_name with one invalid member: a word or 8 for week_start (7
  // passed above), a region name instead of the "UTC +hh:mm" form, a string for a boolean, and a
  // javascript: avatar link. Because last_name is valid in all five, the null check at the end
  // proves that a refused edit stores nothing.
  const std::vector<Json> bad = {
      {{"last_name", "Ok"}, {"week_start", "monday"}},
      {{"last_name", "Ok"}, {"week_start", 8}},
      {{"last_name", "Ok"}, {"timezone", "Europe/Berlin"}},
      {{"last_name", "Ok"}, {"showed_onboarding", "yes"}},
      {{"last_name", "Ok"}, {"avatar", "javascript:alert(1)"}},
  };
  for (const auto& body : bad) {
    auto r = s.call("PATCH", "/account/v1/info/edit/", body, t);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_EQ(r.body["ERR_CODE"], "BODY_NOT_VALID");
  }
  // The raw body "[1,2]" is valid JSON but an array rather than an object, and it must be refused
  // with 400 as well.
  EXPECT_EQ(s.call("PATCH", "/account/v1/info/edit/", {}, t, {}, std::string("[1,2]")).status, 400);
  // The account is read again: the values of the accepted edit remain and none from the refused
  // ones appeared.
  auto after = s.call("GET", "/account/v1/info/", {}, t).body;
  EXPECT_TRUE(after["last_name"].is_null()) << "a rejected edit must not store its valid members";
  EXPECT_EQ(after["first_name"], "Mia");
  EXPECT_EQ(after["timezone"], "UTC +02:00");
}

TEST(Account, ExtraEmailsAreProvenBeforeTheyCount) {
  Service s;
  std::string a = s.register_user("nina", "nina@example.com")["access"];
  std::string b = s.register_user("otto", "otto@example.com")["access"];
  // The address is sent in mixed case, and its code is then looked up under the lower-case form,
  // so the service keeps addresses lower-cased.
  auto add = s.call("POST", "/account/v1/add-extra-email/", Json{{"email", "Nina.Work@Example.com"}}, a);
  ASSERT_EQ(add.status, 200) << add.raw;
  EXPECT_EQ(add.body["is_verified"], false);
  std::string code = s.last_code("nina.work@example.com");

  // Another user cannot confirm it, nor take an address that is someone's main address.
  Json confirm = {{"verify_id", add.body["verify_id"]}, {"verify_token", code}};
  // The confirm body holds nina's verify id and the right code, yet it is refused when sent with
  // otto's token, so a pending address is tied to the account that added it.
  EXPECT_EQ(s.call("POST", "/account/v1/add-extra-email/confirm/", confirm, b).status, 400);
  auto taken = s.call("POST", "/account/v1/add-extra-email/", Json{{"email", "nina@example.com"}}, b);
  EXPECT_EQ(taken.status, 400);
  EXPECT_TRUE(taken.body.contains("email"));

  // Before confirmation, e-mail login answers 400 for the extra address, the same as for an
  // address with no account.
  EXPECT_EQ(s.call("POST", "/auth/v1/login-email/", Json{{"data", "nina.work@example.com"}}).status, 400)
      << "an unproven address must not log in";
  // The same body sent with nina's token succeeds; her list then holds one verified entry while
  // otto's list stays empty.
  ASSERT_EQ(s.call("POST", "/account/v1/add-extra-email/confirm/", confirm, a).status, 200);
  auto list = s.call("GET", "/account/v1/extra-emails/", {}, a).body;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["email"], "nina.work@example.com");
  EXPECT_EQ(list[0]["is_verified"], true);
  EXPECT_EQ(s.call("GET", "/account/v1/extra-emails/", {}, b).body.size(), 0u);
  // After confirmation the extra address works for login, and login_email yields an access token
  // through it.
  EXPECT_TRUE(s.login_email("nina.work@example.com")["access"].is_string());

  // Deleting another user's address answers 404, as if the address were unknown; the owner's
  // delete then empties the list.
  EXPECT_EQ(s.call("POST", "/account/v1/extra-email/delete/", Json{{"email", "nina.work@example.com"}}, b).status,
            404);
  EXPECT_EQ(s.call("POST", "/account/v1/extra-email/delete/", Json{{"email", "nina.work@example.com"}}, a).status,
            200);
  EXPECT_EQ(s.call("GET", "/account/v1/extra-emails/", {}, a).body.size(), 0u);
}

TEST(Account, ExtraPhonesCanBeResent) {
  Service s;
  std::string a = s.register_user("pia", "pia@example.com")["access"];
  // Adding an extra phone sends a code; the resend below issues a new verify id and code for the
  // same number.
  auto add = s.call("POST", "/account/v1/add-extra-phone/", Json{{"phone", "+4917000000001"}}, a);
  ASSERT_EQ(add.status, 200) << add.raw;
  auto resend = s.call("POST", "/account/v1/add-extra-phone/resend/", Json{{"phone", "+4917000000001"}}, a);
  ASSERT_EQ(resend.status, 200);
  // The confirm uses the resend's verify id together with the newest code sent to the number.
  EXPECT_EQ(s.call("POST", "/account/v1/add-extra-phone/confirm/",
                   Json{{"verify_id", resend.body["verify_id"]}, {"verify_token", s.last_code("+4917000000001")}}, a)
                .status,
            200);
  auto phones = s.call("GET", "/account/v1/extra-phones/", {}, a).body;
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(phones[0]["phone"], "+4917000000001");
  // A bare five-digit string is refused as a phone number.
  EXPECT_EQ(s.call("POST", "/account/v1/add-extra-phone/", Json{{"phone", "12345"}}, a).status, 400);
}

TEST(Account, SessionsBelongToTheirUser) {
  Service s;
  // quin's registration opens one session and the e-mail login opens a second, so quin's list
  // holds two; rosa's token is used to try someone else's sessions.
  Json a = s.register_user("quin", "quin@example.com");
  std::string b = s.register_user("rosa", "rosa@example.com")["access"];
  auto second = s.login_email("quin@example.com");
  auto list = s.call("GET", "/sessions/v1/all/", {}, a["access"]).body;
  ASSERT_EQ(list.size(), 2u);
  // Exactly one record may mark current_session, and summing the booleans counts them.
  int current = 0;
  for (const auto& rec : list) {
    for (const char* f : {"session_id", "name", "ip", "is_online", "last_online", "current_session"})
      EXPECT_TRUE(rec.contains(f)) << f;
    current += rec["current_session"].get<bool>();
  }
  EXPECT_EQ(current, 1);
  // The session id is a number in JSON and is turned into text for the path.
  std::string own = std::to_string(list[0]["session_id"].get<long long>());
  // rosa renaming or deleting quin's session gets 404, the same answer as for an unknown id.
  EXPECT_EQ(s.call("PUT", "/sessions/v1/" + own + "/rename/", Json{{"name", "x"}}, b).status, 404);
  EXPECT_EQ(s.call("DELETE", "/sessions/v1/" + own + "/delete/", {}, b).status, 404);
  auto renamed = s.call("PUT", "/sessions/v1/" + own + "/rename/", Json{{"name", "Laptop"}}, a["access"]);
  EXPECT_EQ(renamed.body["name"], "Laptop");
  // Clearing all sessions ends the other session, whose token then gets 401, but keeps the session
  // that made the request.
  EXPECT_EQ(s.call("DELETE", "/sessions/v1/all/clear/", {}, a["access"]).status, 200);
  EXPECT_EQ(s.call("GET", "/account/v1/info/", {}, second["access"]).status, 401);
  EXPECT_EQ(s.call("GET", "/account/v1/info/", {}, a["access"]).status, 200);
}

TEST(Account, SideRecordsAnswerTheirShapes) {
  Service s;
  std::string t = s.register_user("sam", "sam@example.com")["access"];
  // A new account has every listed counter at zero, and each_chat is an object rather than a
  // number.
  auto counters = s.call("GET", "/counters/v1/get/all/", {}, t).body;
  for (const char* f : {"notifications", "timeline", "chats", "chats_personal", "chats_public", "chats_events",
                        "chats_favorite", "events", "events_personal", "events_public", "blogs", "blogs_feed",
                        "blogs_moments", "calls"})
    EXPECT_EQ(counters[f], 0) << f;
  EXPECT_TRUE(counters["each_chat"].is_object());

  // Records with no data yet answer an empty array.
  EXPECT_EQ(s.call("GET", "/account/v1/did/", {}, t).body, Json::array());
  EXPECT_EQ(s.call("GET", "/enterprise/v1/list/", {}, t).body, Json::array());
  // A card exists for a registered plain user, with specialist_status null; an unknown username
  // answers 404.
  auto card = s.call("GET", "/specialists/v1/specialist/sam/", {}, t);
  ASSERT_EQ(card.status, 200);
  EXPECT_TRUE(card.body["specialist_status"].is_null());
  EXPECT_EQ(s.call("GET", "/specialists/v1/specialist/nobody/", {}, t).status, 404);

  // track needs type and an integer type_id, so a missing type or the id given as a string is
  // refused.
  EXPECT_EQ(s.call("POST", "/account/v1/track/", Json{{"type", "chat"}, {"type_id", 4}}, t).status, 200);
  EXPECT_EQ(s.call("POST", "/account/v1/track/", Json{{"type_id", 4}}, t).status, 400);
  EXPECT_EQ(s.call("POST", "/account/v1/track/", Json{{"type", "chat"}, {"type_id", "4"}}, t).status, 400);

  EXPECT_EQ(s.call("POST", "/utils/v1/send-feedback/", Json{{"data", "Nice app"}}, t).status, 200);
  // A text of spaces only is refused, and the development listing below shows that it was not
  // stored.
  EXPECT_EQ(s.call("POST", "/utils/v1/send-feedback/", Json{{"data", "   "}}, t).status, 400);
  // What arrived, as the development service shows it: the one text that was accepted, with its sender.
  auto received = s.get_path("/dev/feedback/").body;
  ASSERT_EQ(received.size(), 1u) << received.dump();
  EXPECT_EQ(received[0]["username"], "sam");
  EXPECT_EQ(received[0]["text"], "Nice app");
}

TEST(Account, TheDevelopmentServiceMakesAnAccountPremiumOnlyWhenAskedFor) {
  Service s;
  std::string t = s.register_user("pia", "pia@example.com")["access"];
  EXPECT_EQ(s.call("GET", "/account/v1/info/", {}, t).body["is_premium"], false);
  EXPECT_EQ(s.exchange("POST", "/dev/premium/nobody/", std::nullopt, "", {}, std::nullopt).status, 404);
  EXPECT_EQ(s.exchange("POST", "/dev/premium/pia/", std::nullopt, "", {}, std::nullopt).status, 200);
  EXPECT_EQ(s.call("GET", "/account/v1/info/", {}, t).body["is_premium"], true);

  // A second service, started with an empty flag list, answers 404 to the same request.
  Service plain(std::vector<std::string>{});
  EXPECT_EQ(plain.exchange("POST", "/dev/premium/pia/", std::nullopt, "", {}, std::nullopt).status, 404);
}

TEST(Account, TextLimitsCountCharactersNotBytes) {
  Service s;
  std::string t = s.register_user("ulla", "ulla@example.com")["access"];
  // Builds n copies of a two-byte character, so 150 copies are 150 characters but 300 bytes.
  auto umlauts = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xC3\xA4";  // ä, two bytes
    return text;
  };
  // 150 characters (300 bytes) are accepted and stored intact, and 151 characters (302 bytes) are
  // refused, so the limit falls at 150 characters and not at a byte count.
  auto fits = s.call("PATCH", "/account/v1/info/edit/", Json{{"first_name", umlauts(150)}}, t);
  ASSERT_EQ(fits.status, 200) << fits.raw;
  EXPECT_EQ(fits.body["first_name"], umlauts(150));
  EXPECT_EQ(s.call("PATCH", "/account/v1/info/edit/", Json{{"first_name", umlauts(151)}}, t).status, 400);
}
