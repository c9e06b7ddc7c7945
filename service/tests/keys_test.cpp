// Key records over HTTP: saving, reading, withdrawing the private copy, rotation and other users' keys.
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {
// Returns a serialized RSA JWK built from the given modulus text. With with_private it also gets a
// "d" member derived from that text, so the public and private copies of one key differ only by
// that member. Tests compare them as exact strings.
std::string jwk(const std::string& n, bool with_private = false) {
  Json k = {{"kty", "RSA"}, {"n", n}, {"e", "AQAB"}, {"alg", "RSA-OAEP-256"}};
  if (with_private) k["d"] = "secret-" + n;
  return k.dump();
}
}  // namespace

TEST(Keys, SaveGetAndWithdrawThePrivateCopy) {
  Service s;
  std::string a = s.register_user("tom", "tom@example.com")["access"];
  std::string b = s.register_user("uma", "uma@example.com")["access"];
  // A user with no saved keys gets an empty array, not a 404.
  EXPECT_EQ(s.call("GET", "/key/v1/get/", {}, a).body, Json::array());

  Json save = {{"data", {{"public_key", jwk("tomN")}, {"private_key", jwk("tomN", true)}}}};
  ASSERT_EQ(s.call("POST", "/key/v1/save/", save, a).status, 200);
  auto got = s.call("GET", "/key/v1/get/", {}, a).body;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["data"]["public_key"], jwk("tomN"));
  EXPECT_EQ(got[0]["data"]["private_key"], jwk("tomN", true));
  EXPECT_TRUE(got[0]["last_updated"].is_number_integer());
  // key_id comes back as a JSON integer and is turned into decimal text for the path segments
  // below.
  std::string key_id = std::to_string(got[0]["key_id"].get<long long>());

  // Requests by another user against this key's id answer 404, the same as the request below whose
  // id is not a number.
  EXPECT_EQ(s.call("GET", "/key/v1/delete-private-key/" + key_id + "/", {}, b).status, 404);
  EXPECT_EQ(s.call("GET", "/key/v1/get-symmetric-keys/" + key_id + "/", {}, b).status, 404);
  EXPECT_EQ(s.call("GET", "/key/v1/delete-private-key/abc/", {}, a).status, 404);
  // Withdrawing removes only the private copy. Afterwards private_key reads as null and public_key
  // is unchanged.
  ASSERT_EQ(s.call("GET", "/key/v1/delete-private-key/" + key_id + "/", {}, a).status, 200);
  got = s.call("GET", "/key/v1/get/", {}, a).body;
  EXPECT_TRUE(got[0]["data"]["private_key"].is_null());
  EXPECT_EQ(got[0]["data"]["public_key"], jwk("tomN"));

  // Each body fails a different check: data that is not an object, no public_key, a public_key
  // that is no JWK, and a private_key that is not a string.
  const std::vector<Json> bad = {
      {{"data", "x"}},
      {{"data", {{"private_key", jwk("p", true)}}}},
      {{"data", {{"public_key", "not a key"}}}},
      {{"data", {{"public_key", jwk("z")}, {"private_key", 5}}}},
  };
  for (const auto& body : bad) EXPECT_EQ(s.call("POST", "/key/v1/save/", body, a).status, 400) << body.dump();
  // None of the refused saves touched the record stored first.
  EXPECT_EQ(s.call("GET", "/key/v1/get/", {}, a).body[0]["data"]["public_key"], jwk("tomN"));
}

TEST(Keys, RotationReplacesThePairAndOthersSeeTheNewPublicKey) {
  Service s;
  std::string a = s.register_user("vic", "vic@example.com")["access"];
  std::string b = s.register_user("wes", "wes@example.com")["access"];
  s.call("POST", "/key/v1/save/", Json{{"data", {{"public_key", jwk("old")}, {"private_key", jwk("old", true)}}}}, a);
  std::string key_id = std::to_string(s.call("GET", "/key/v1/get/", {}, a).body[0]["key_id"].get<long long>());
  // A freshly saved key has no symmetric keys wrapped for it yet.
  auto sym = s.call("GET", "/key/v1/get-symmetric-keys/" + key_id + "/", {}, a);
  ASSERT_EQ(sym.status, 200);
  EXPECT_EQ(sym.body["keys"], Json::array());

  const std::string path = "/key/v1/update-symmetric-keys/" + key_id + "/";
  // The rotation path of another user's key answers 404 to this user.
  EXPECT_EQ(s.call("PATCH", path, Json{{"keys", Json::array()}, {"new_public_key", jwk("new")}}, b).status, 404);
  // A keys entry naming a record that is not the user's refuses the whole PATCH. The unchanged
  // public key checked below shows that nothing was applied.
  EXPECT_EQ(s.call("PATCH", path,
                   Json{{"keys", {{{"id", 99}, {"symmetric_key", "x"}}}}, {"new_public_key", jwk("new")}}, a)
                .status,
            400)
      << "a record that is not the user's";
  // new_public_key is required; keys alone is refused.
  EXPECT_EQ(s.call("PATCH", path, Json{{"keys", Json::array()}}, a).status, 400);
  EXPECT_EQ(s.call("GET", "/key/v1/get/", {}, a).body[0]["data"]["public_key"], jwk("old"));

  // Without new_private_key the service keeps no private copy: the old one would not match any more.
  ASSERT_EQ(s.call("PATCH", path, Json{{"keys", Json::array()}, {"new_public_key", jwk("new")}}, a).status, 200);
  auto got = s.call("GET", "/key/v1/get/", {}, a).body[0];
  EXPECT_EQ(got["data"]["public_key"], jwk("new"));
  EXPECT_TRUE(got["data"]["private_key"].is_null());

  // The answer has one member per known username, holding that user's public keys. A user without
  // keys gets an empty array, and unknown names are left out rather than reported.
  auto list = s.call("POST", "/key/v1/public/list/users/", Json{{"users_list", {"vic", "wes", "ghost"}}}, b);
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body["vic"], Json::array({jwk("new")}));
  EXPECT_EQ(list.body["wes"], Json::array());
  EXPECT_FALSE(list.body.contains("ghost"));
  // users_list must be an array; a single string gets 400.
  EXPECT_EQ(s.call("POST", "/key/v1/public/list/users/", Json{{"users_list", "vic"}}, b).status, 400);
}
