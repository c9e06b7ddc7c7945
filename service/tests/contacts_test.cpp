// Address-book backups (served to their owner alone) and the detection of users by phone and e-mail.
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {
// Registers a user whose e-mail is the name at example.com and returns the "access" field of the
// reply, which the calls below pass as the bearer token.
std::string signed_in(Service& s, const std::string& name) {
  return s.register_user(name, name + "@example.com")["access"];
}

// Returns the whole reply body, so the tests compare an object whose "data" array lists the
// caller's device backups.
Json device_backups(Service& s, const std::string& token) {
  return s.call("GET", "/contacts/v1/devices-contacts/", {}, token).body;
}
}  // namespace

TEST(Contacts, BackupsAreServedToTheirOwnerAlone) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  const std::string save = "/contacts/v1/device-contacts/save/";
  // Ann saves two devices and then a second copy for ann-linux-6, so the later listing can show
  // whether the newer copy replaced the older one or was added beside it.
  ASSERT_EQ(s.call("POST", save, Json{{"device_id", "ann-linux-6"}, {"data", "U2FsdGVkX1first"}}, ann).status, 200);
  ASSERT_EQ(s.call("POST", save, Json{{"device_id", "ann-android-14"}, {"data", "U2FsdGVkX1phone"}}, ann).status, 200);
  ASSERT_EQ(s.call("POST", save, Json{{"device_id", "ann-linux-6"}, {"data", "U2FsdGVkX1second"}}, ann).status, 200);

  // Each body breaks one rule: no device_id, a device_id of blanks only, no data, empty data, data
  // that is an object, and a numeric device_id. Every one must answer 400.
  const std::vector<Json> bad = {
      {{"data", "x"}},
      {{"device_id", "  "}, {"data", "x"}},
      {{"device_id", "d"}},
      {{"device_id", "d"}, {"data", ""}},
      {{"device_id", "d"}, {"data", Json{{"not", "text"}}}},
      {{"device_id", 7}, {"data", "x"}},
  };
  for (const auto& body : bad) EXPECT_EQ(s.call("POST", save, body, ann).status, 400) << body.dump();

  // The listing holds only the data fields, with ann-linux-6's newer copy before the android one.
  // Ben, who saved nothing, gets an empty array rather than null.
  EXPECT_EQ(device_backups(s, ann),
            Json({{"data", {{{"data", "U2FsdGVkX1second"}}, {{"data", "U2FsdGVkX1phone"}}}}}))
      << "a device's newer copy replaces its older one; refused saves store nothing";
  EXPECT_EQ(device_backups(s, ben), Json({{"data", Json::array()}}));

  const std::string combined = "/contacts/v1/combined-contacts/";
  // The combined backup is a single value rather than a list, so before any save its "data" is
  // null. An empty string is refused here just as for device saves.
  EXPECT_TRUE(s.call("GET", combined, {}, ann).body["data"].is_null()) << "nothing saved yet";
  EXPECT_EQ(s.call("POST", combined + "save/", Json{{"data", ""}}, ann).status, 400);
  ASSERT_EQ(s.call("POST", combined + "save/", Json{{"data", "U2FsdGVkX1merged"}}, ann).status, 200);
  EXPECT_EQ(s.call("GET", combined, {}, ann).body["data"], "U2FsdGVkX1merged");
  EXPECT_TRUE(s.call("GET", combined, {}, ben).body["data"].is_null());

  // Ben saves his own combined copy before ann deletes hers, so the check at the end can show that
  // another user's data survives.
  ASSERT_EQ(s.call("POST", combined + "save/", Json{{"data", "U2FsdGVkX1bens"}}, ben).status, 200);
  // One call clears both the caller's device backups and the caller's combined backup.
  ASSERT_EQ(s.call("DELETE", "/contacts/v1/delete-all/", {}, ann).status, 200);
  EXPECT_EQ(device_backups(s, ann), Json({{"data", Json::array()}}));
  EXPECT_TRUE(s.call("GET", combined, {}, ann).body["data"].is_null());
  EXPECT_EQ(s.call("GET", combined, {}, ben).body["data"], "U2FsdGVkX1bens") << "only the caller's backups go";
}

TEST(Contacts, DetectionMatchesMainAndVerifiedAddresses) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  // Cat registers with a phone number only and confirms with the code the fixture recorded for
  // that number, so cat can be found only through main_phone.
  auto reg = s.call("POST", "/auth/v1/register/", Json{{"username", "cat"}, {"main_phone", "+4915112345678"}});
  ASSERT_EQ(reg.status, 200) << reg.raw;
  ASSERT_EQ(s.call("POST", "/auth/v1/register/confirm/",
                   Json{{"verify_id", reg.body["verify_id"]}, {"verify_token", s.last_code("+4915112345678")},
                        {"session", "s"}, {"device_id", "d"}})
                .status,
            200);
  // One proven extra address of ben's and one he never confirmed.
  auto add = s.call("POST", "/account/v1/add-extra-email/", Json{{"email", "ben.work@example.com"}}, ben);
  ASSERT_EQ(s.call("POST", "/account/v1/add-extra-email/confirm/",
                   Json{{"verify_id", add.body["verify_id"]}, {"verify_token", s.last_code("ben.work@example.com")}},
                   ben)
                .status,
            200);
  // This address is never confirmed, so detection must not match ben.old.
  ASSERT_EQ(s.call("POST", "/account/v1/add-extra-email/", Json{{"email", "ben.old@example.com"}}, ben).status, 200);

  // Phones and e-mails are looked up separately. Each reply maps every string, exactly as sent, to
  // a username or to null.
  auto found = s.call("POST", "/contacts/v1/detect-user/",
                      Json{{"phones", {"+4915112345678", "+4900000000000"}},
                           {"emails", {"Ben@Example.com", "ben.work@example.com", "ben.old@example.com",
                                       "nobody@example.com"}}},
                      ann);
  ASSERT_EQ(found.status, 200) << found.raw;
  EXPECT_EQ(found.body["phones"], Json({{"+4915112345678", "cat"}, {"+4900000000000", nullptr}}));
  EXPECT_EQ(found.body["emails"], Json({{"Ben@Example.com", "ben"},
                                        {"ben.work@example.com", "ben"},
                                        {"ben.old@example.com", nullptr},
                                        {"nobody@example.com", nullptr}}));
  // An empty body gives two empty objects rather than an error. A phones value that is a single
  // string, or e-mails given as numbers, answers 400.
  EXPECT_EQ(s.call("POST", "/contacts/v1/detect-user/", Json::object(), ann).body,
            Json({{"phones", Json::object()}, {"emails", Json::object()}}));
  for (const Json& body : {Json{{"phones", "+4915112345678"}}, Json{{"emails", {1, 2}}}})
    EXPECT_EQ(s.call("POST", "/contacts/v1/detect-user/", body, ann).status, 400) << body.dump();
}
