// Other users: profiles with their privacy, the global search, digital-ID views, blocking, and reports.
#include "db.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {
std::string signed_in(Service& s, const std::string& name) {
  return s.register_user(name, name + "@example.com")["access"];
}

// The service's database, opened beside the running service (WAL lets both in).
qs::Database database_of(Service& s) { return qs::Database(s.data_dir() + "/quorbit.sqlite3"); }

// Reads the first column of the first row. It returns -1 when the query yields no row, so a
// missing result can't be mistaken for a count of 0.
std::int64_t count_rows(Service& s, const char* sql) {
  auto db = database_of(s);
  auto q = db.query(sql);
  return q.step() ? q.i64(0) : -1;
}
}  // namespace

// Accounts start public: Ann's contact details show without any token until she sets
// is_public_account to false. After that, another user still sees her names, but her email, phone
// and last_online come back null.
TEST(Users, ProfilesShowContactDetailsOfPublicAccountsOnly) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  ASSERT_EQ(s.call("PATCH", "/account/v1/info/edit/", Json{{"first_name", "Ann"}, {"last_name", "Lee"}}, ann).status,
            200);

  auto profile = s.call("GET", "/user/v1/ann/profile/");  // no token needed
  ASSERT_EQ(profile.status, 200) << profile.raw;
  for (const char* f : {"username", "avatar", "first_name", "last_name", "third_name", "main_phone", "main_email",
                        "is_verified", "is_premium", "is_specialist", "last_online"})
    EXPECT_TRUE(profile.body.contains(f)) << f;
  EXPECT_EQ(profile.body["first_name"], "Ann");
  EXPECT_EQ(profile.body["main_email"], "ann@example.com");
  EXPECT_TRUE(profile.body["last_online"].is_number_integer());
  // Ann has no digital-ID card, so she is unverified. The next test shows an approved card turning
  // this to true.
  EXPECT_EQ(profile.body["is_verified"], false);
  EXPECT_EQ(s.call("GET", "/user/v1/nobody/profile/").status, 404);

  // Only this one flag changes, so the null fields that follow come from privacy alone.
  ASSERT_EQ(s.call("PATCH", "/account/v1/info/edit/", Json{{"is_public_account", false}}, ann).status, 200);
  profile = s.call("GET", "/user/v1/ann/profile/", {}, ben);
  EXPECT_EQ(profile.body["first_name"], "Ann");
  EXPECT_TRUE(profile.body["main_email"].is_null());
  EXPECT_TRUE(profile.body["main_phone"].is_null());
  EXPECT_TRUE(profile.body["last_online"].is_null());

  // The search finds others by name, never the caller, and takes % and _ literally.
  signed_in(s, "anna_b");
  // Only Ann has the last name Lee. anna_b never set any names, so one result is expected.
  auto found = s.call("GET", "/user/v1/global-search/?search_term=Lee", {}, ben).body["data"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["username"], "ann");
  EXPECT_TRUE(found[0]["main_email"].is_null()) << "a private account stays private in the search";
  // Both "ann" and "anna_b" contain the term, and Ben as the caller is left out. The exact match
  // is ranked before the partial one.
  found = s.call("GET", "/user/v1/global-search/?search_term=ann", {}, ben).body["data"];
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["username"], "ann") << "the exact name first";
  // When Ann searches, she is excluded from her own results, which leaves only anna_b.
  EXPECT_EQ(s.call("GET", "/user/v1/global-search/?search_term=ann", {}, ann).body["data"].size(), 1u);
  // %25 is the URL-encoded "%". Taken literally it matches no username, whereas as a wildcard it
  // would match every other user.
  EXPECT_EQ(s.call("GET", "/user/v1/global-search/?search_term=%25", {}, ben).body["data"], Json::array());
  // The "_" is matched literally, so only anna_b, whose name contains "_b", is found.
  EXPECT_EQ(s.call("GET", "/user/v1/global-search/?search_term=_b", {}, ben).body["data"].size(), 1u);
  // An empty term yields an empty list rather than every user.
  EXPECT_EQ(s.call("GET", "/user/v1/global-search/?search_term=", {}, ben).body["data"], Json::array());
}

TEST(Users, DigitalIdViewShowsOnlyAnApprovedCard) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  // A known user without cards gets an empty array, while an unknown username gets 404.
  EXPECT_EQ(s.call("GET", "/user/v1/ben/digital-id/", {}, ann).body, Json::array());
  EXPECT_EQ(s.call("GET", "/user/v1/nobody/digital-id/", {}, ann).status, 404);
  {
    auto db = database_of(s);
    // The status, first name, document number and photo vary per row. last_name and created_at are
    // the same for all three rows, and third_name is left unset.
    const char* insert =
        "INSERT INTO digital_ids (user_id, status, first_name, last_name, document_number, real_photo, created_at) "
        "VALUES ((SELECT id FROM users WHERE username = 'ben'), ?, ?, 'Stone', ?, ?, 1)";
    db.run(insert, 2, "Rejected", "X-1", "https://files.example/rejected.jpg");
    db.run(insert, 1, "Benjamin", "X-2", "https://files.example/ben.jpg");
    db.run(insert, 0, "Pending", "X-3", "https://files.example/pending.jpg");
  }
  auto view = s.call("GET", "/user/v1/ben/digital-id/", {}, ann);
  ASSERT_EQ(view.status, 200);
  // Only the row inserted with status 1 appears. third_name comes back as "" even though the
  // insert never set it.
  EXPECT_EQ(view.body, Json::array({{{"real_photo", "https://files.example/ben.jpg"},
                                     {"first_name", "Benjamin"},
                                     {"last_name", "Stone"},
                                     {"third_name", ""}}}))
      << "neither the document number nor cards under review are shown";
  // The same approved card makes the public profile report is_verified true, with no token given.
  EXPECT_EQ(s.call("GET", "/user/v1/ben/profile/").body["is_verified"], true);
}

TEST(BlockedUsers, ListSearchAndUnblock) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  signed_in(s, "bea");
  const std::string cat = signed_in(s, "cat");
  // Blocking Ben a second time still returns 200. The list below holds two entries, so the repeat
  // adds no row.
  for (const char* name : {"ben", "bea", "ben"})
    ASSERT_EQ(s.call("POST", "/blocked-users/v1/add/", Json{{"blocked", name}}, ann).status, 200) << name;
  // Blocking oneself, an unknown user, or a body without "blocked" each gets 400.
  for (const Json& body : {Json{{"blocked", "ann"}}, Json{{"blocked", "ghost"}}, Json::object()})
    EXPECT_EQ(s.call("POST", "/blocked-users/v1/add/", body, ann).status, 400) << body.dump();

  auto all = s.call("GET", "/blocked-users/v1/all/", {}, ann).body;
  ASSERT_EQ(all.size(), 2u);
  // Bea comes first even though she was blocked after Ben, so the list is not in insertion order.
  EXPECT_EQ(all[0]["blocked"], "bea");
  EXPECT_TRUE(all[0].contains("avatar"));
  EXPECT_EQ(s.call("GET", "/blocked-users/v1/all/", {}, cat).body, Json::array()) << "each user has a list of his own";
  EXPECT_EQ(s.call("GET", "/blocked-users/v1/is-blocked/ben/", {}, ann).body["is_blocked"], true);
  EXPECT_EQ(s.call("GET", "/blocked-users/v1/is-blocked/ann/", {}, cat).body["is_blocked"], false);
  // An unknown username gives 404 rather than is_blocked false.
  EXPECT_EQ(s.call("GET", "/blocked-users/v1/is-blocked/ghost/", {}, ann).status, 404);
  auto found = s.call("GET", "/blocked-users/v1/search/?search_term=bea", {}, ann).body["data"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["blocked"], "bea");

  ASSERT_EQ(s.call("DELETE", "/blocked-users/v1/ben/delete/", {}, ann).status, 200);
  // Once Ben is unblocked, deleting him again finds nothing and returns 404.
  EXPECT_EQ(s.call("DELETE", "/blocked-users/v1/ben/delete/", {}, ann).status, 404);
  EXPECT_EQ(s.call("GET", "/blocked-users/v1/is-blocked/ben/", {}, ann).body["is_blocked"], false);
  // This clears Bea, the only entry left.
  ASSERT_EQ(s.call("DELETE", "/blocked-users/v1/delete-all/", {}, ann).status, 200);
  EXPECT_EQ(s.call("GET", "/blocked-users/v1/all/", {}, ann).body, Json::array());
}

TEST(Reports, AreCheckedAndKeptForReview) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  const std::string user = "/utils/v1/report-user/", content = "/utils/v1/report-content/";
  struct Case {
    const char* name;
    std::string path;
    Json body;
  };
  // The valid content report that the bad cases are derived from, with id 17 given as a number.
  const Json message_report = {{"type", "message"},
                               {"instance", "https://web.example/chats/chat/4/#17"},
                               {"comment", "spam\n\n{\"message_id\":17}"},
                               {"id", 17}};
  // Takes the body by value, so message_report itself is never changed. Assigning nullptr leaves
  // the member present but null, and the service rejects that like a missing field.
  auto with = [](Json body, const char* member, Json value) {
    body[member] = value;
    return body;
  };
  const std::vector<Case> bad = {
      {"report in another's name", user, {{"by", "ben"}, {"subject", "ben"}, {"reason", "x"}}},
      {"unknown subject", user, {{"by", "ann"}, {"subject", "ghost"}, {"reason", "x"}}},
      {"reporting oneself", user, {{"by", "ann"}, {"subject", "ann"}, {"reason", "x"}}},
      {"reason of 241 characters", user, {{"by", "ann"}, {"subject", "ben"}, {"reason", std::string(241, 'r')}}},
      {"unknown content type", content, with(message_report, "type", "song")},
      {"no id", content, with(message_report, "id", nullptr)},
      {"no instance", content, with(message_report, "instance", nullptr)},
  };
  // Each case must return 400. The counts below confirm that no rejected report left a row behind.
  for (const auto& c : bad) EXPECT_EQ(s.call("POST", c.path, c.body, ann).status, 400) << c.name;
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM user_reports"), 0);
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM content_reports"), 0);

  // 240 characters is accepted while 241 is rejected, which puts the limit on reason exactly at
  // 240.
  EXPECT_EQ(s.call("POST", user, Json{{"by", "ann"}, {"subject", "ben"}, {"reason", std::string(240, 'r')}}, ann)
                .status,
            200);
  EXPECT_EQ(s.call("POST", content, message_report, ann).status, 200);
  // A chat report with the id given as the string "4" is accepted just like the numeric message
  // id.
  EXPECT_EQ(s.call("POST", content, with(with(message_report, "type", "chat"), "id", "4"), ann).status, 200);
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM user_reports WHERE reason <> ''"), 1);
  // object_id is compared as text, so the numeric 17 and the string "4" are both stored as '17'
  // and '4'.
  EXPECT_EQ(count_rows(s, "SELECT COUNT(*) FROM content_reports WHERE object_id IN ('17', '4')"), 2);
}
