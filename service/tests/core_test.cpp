// In-process checks of the pieces below the HTTP surface: token signing, path patterns, migrations, and the
// wrapped-key store that encrypted areas use, including rotation of real wrapped keys.
#include "app.h"
#include "areas/keys/keys.h"
#include "migrations.h"
#include "service_fixture.h"
#include "tokens.h"

#include <gtest/gtest.h>

#include <thread>

using qs::Json;

TEST(Core, SignedTokensRejectTamperingExpiryAndOtherSecrets) {
  qs::TokenSigner signer("one secret"), other("another secret");
  // The payload carries uid and exp, an expiry in seconds 60 seconds from now.
  std::string token = signer.sign({{"uid", 1}, {"exp", qs::now_seconds() + 60}});
  ASSERT_TRUE(signer.verify(token));
  EXPECT_EQ((*signer.verify(token))["uid"], 1);
  EXPECT_FALSE(other.verify(token));
  // The forged token keeps everything up to the first dot and from the last dot onward, and swaps
  // in a payload with uid 2. It must fail because the signature no longer covers that payload.
  std::string forged_payload = qs::base64url_encode(Json{{"uid", 2}, {"exp", qs::now_seconds() + 60}}.dump());
  auto dot1 = token.find('.'), dot2 = token.rfind('.');
  EXPECT_FALSE(signer.verify(token.substr(0, dot1 + 1) + forged_payload + token.substr(dot2)));
  // A past exp, a missing exp and a string with only two parts are all refused, so a token that
  // never expires is not accepted.
  EXPECT_FALSE(signer.verify(signer.sign({{"uid", 1}, {"exp", qs::now_seconds() - 1}})));
  EXPECT_FALSE(signer.verify(signer.sign({{"uid", 1}})));
  EXPECT_FALSE(signer.verify("a.b"));
}

TEST(Core, PathPatternsCaptureDecodedSegments) {
  qs::PathPattern p("/key/v1/get-symmetric-keys/{key_id}/");
  std::map<std::string, std::string> params;
  EXPECT_TRUE(p.match("/key/v1/get-symmetric-keys/12/", params));
  EXPECT_EQ(params["key_id"], "12");
  // The trailing slash is required and extra segments are refused. The key_id segment takes digits
  // only, so "latest" and "-1" fail.
  EXPECT_FALSE(p.match("/key/v1/get-symmetric-keys/12", params)) << "paths end with a slash";
  EXPECT_FALSE(p.match("/key/v1/get-symmetric-keys/12/extra/", params));
  EXPECT_FALSE(p.match("/key/v1/get-symmetric-keys/latest/", params)) << "an id is digits";
  EXPECT_FALSE(p.match("/key/v1/get-symmetric-keys/-1/", params));
  qs::PathPattern user("/specialists/v1/specialist/{username}/");
  // Captures are percent-decoded, so %20 becomes a space. An encoded slash is refused, so a
  // capture can never span two segments.
  EXPECT_TRUE(user.match("/specialists/v1/specialist/a%20b/", params));
  EXPECT_EQ(params["username"], "a b");
  EXPECT_FALSE(user.match("/specialists/v1/specialist/a%2Fb/", params)) << "encoded slashes are not segments";
}

TEST(Core, MigrationsRunOnceAndRefuseNewerSchemas) {
  qs_test::TempDir dir;
  qs::Database db(dir.path + "/t.sqlite3");
  // Migration raises user_version to schema_version, and a second run finds nothing to do. A
  // database marked newer than the code throws DbError instead of being used.
  qs::migrate(db);
  EXPECT_EQ(db.user_version(), qs::schema_version());
  qs::migrate(db);  // nothing left to do
  db.set_user_version(qs::schema_version() + 1);
  EXPECT_THROW(qs::migrate(db), qs::DbError);
}

namespace {
// Paths get the "/api-general" prefix the routes expect, and the body is sent as JSON text. The
// token goes into a bearer header only when one is given.
qs::Request post(const std::string& path, const Json& body, const std::string& token = "") {
  qs::Request r;
  r.method = "POST";
  r.path = "/api-general" + path;
  r.body = body.dump();
  r.headers["content-type"] = "application/json";
  if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
  return r;
}

// Registers by e-mail and confirms with the newest outbox entry's code, which lands there because
// config_in turns dev_outbox on. Returns the parsed confirm reply, which holds the access token.
Json register_in_process(qs::App& app, const std::string& name) {
  std::string email = name + "@example.com";
  auto r = Json::parse(app.handle(post("/auth/v1/register/", {{"username", name}, {"main_email", email}})).body);
  std::string code = app.outbox.entries().back()["code"];
  return Json::parse(app.handle(post("/auth/v1/register/confirm/", {{"verify_id", r["verify_id"]},
                                                                    {"verify_token", code},
                                                                    {"session", "s"},
                                                                    {"device_id", "d"}}))
                         .body);
}
qs::Config config_in(const std::string& dir) {
  qs::Config config;
  config.data_dir = dir;
  config.dev_outbox = true;
  return config;
}

// The whole service without the network layer, on a temporary data directory.
class InProcess : public ::testing::Test {
 protected:
  qs_test::TempDir dir;
  // Members are initialised in declaration order, so dir exists before app is built on its path.
  qs::App app{config_in(dir.path)};
};
}  // namespace

TEST_F(InProcess, WrappedKeysFollowRotation) {
  // Xena registers first, and the final check reads the key map for user id 1.
  std::string token = register_in_process(app, "xena")["access"];
  register_in_process(app, "yuri");
  // Public keys are JSON with n and e fields. The fingerprint of one is a 64-character string, as
  // checked below.
  const std::string old_pub = Json{{"n", "old"}, {"e", "AQAB"}}.dump();
  const std::string new_pub = Json{{"n", "new"}, {"e", "AQAB"}}.dump();
  ASSERT_EQ(app.handle(post("/key/v1/save/", {{"data", {{"public_key", old_pub}}}}, token)).status, 200);
  const std::string old_fp = qs::public_key_fingerprint(old_pub);
  ASSERT_EQ(old_fp.size(), 64u);

  // A chat area hands in the wrapped keys of its members.
  qs::Request req;
  qs::Ctx ctx(app, req, {});
  // For each member, the call takes a map from public-key fingerprint to that member's wrapped
  // key. A username with no account makes the whole call throw ApiError.
  qs::store_participants_keys(ctx, "chat", "5", {{"xena", {{old_fp, "wrapped-for-xena"}}}, {"yuri", {{"fp", "w"}}}});
  EXPECT_THROW(qs::store_participants_keys(ctx, "chat", "5", {{"ghost", {{"fp", "w"}}}}), qs::ApiError);
  auto get = [&](const std::string& path) {
    qs::Request r;
    r.method = "GET";
    r.path = "/api-general" + path;
    r.headers["authorization"] = "Bearer " + token;
    return Json::parse(app.handle(r).body);
  };
  // The id of xena's saved public key selects her wrapped keys. Only the entry stored under that
  // key's fingerprint comes back.
  std::string key_id = std::to_string(get("/key/v1/get/")[0]["key_id"].get<long long>());
  auto sym = get("/key/v1/get-symmetric-keys/" + key_id + "/")["keys"];
  ASSERT_EQ(sym.size(), 1u);
  EXPECT_EQ(sym[0]["symmetric_key"], "wrapped-for-xena");

  auto patch = [&](const Json& body) {
    qs::Request r = post("/key/v1/update-symmetric-keys/" + key_id + "/", body, token);
    r.method = "PATCH";
    return app.handle(r);
  };
  // Rotating to a new public key must resupply every wrapped key held under the old one. Omitting
  // one, or naming the same id twice, answers 400, and only the complete set succeeds.
  EXPECT_EQ(patch({{"keys", Json::array()}, {"new_public_key", new_pub}}).status, 400)
      << "leaving a wrapped key behind would lose the chat";
  Json rewrapped = {{{"id", sym[0]["id"]}, {"symmetric_key", "rewrapped"}}};
  EXPECT_EQ(patch({{"keys", {rewrapped[0], rewrapped[0]}}, {"new_public_key", new_pub}}).status, 400);
  ASSERT_EQ(patch({{"keys", rewrapped}, {"new_public_key", new_pub}}).status, 200);
  auto map = qs::specific_key_map(app.db, 1, "chat", "5");
  // After rotation the chat's wrapped key is filed under the new key's fingerprint.
  EXPECT_EQ(map, Json({{qs::public_key_fingerprint(new_pub), "rewrapped"}}));
}

TEST_F(InProcess, StorageFailuresAnswer500AndWriteNothing) {
  app.db.exec("PRAGMA query_only = 1");  // every write now fails inside SQLite
  auto r = app.handle(post("/auth/v1/register/", {{"username", "zoe"}, {"main_email", "zoe@example.com"}}));
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(Json::parse(r.body).contains("detail"));
  EXPECT_EQ(app.outbox.entries().size(), 0u) << "no code may go out for a registration that was not stored";
  app.db.exec("PRAGMA query_only = 0");
  EXPECT_EQ(app.handle(post("/auth/v1/register/", {{"username", "zoe"}, {"main_email", "zoe@example.com"}})).status,
            200);
}

TEST_F(InProcess, DeeplyNestedBodiesAreRefusedUnparsed) {
  // nested(d) wraps d-1 nested arrays in the outer object, so the document is d levels deep; for
  // example, nested(3) gives {"data": [[]]}.
  auto nested = [](int depth) { return "{\"data\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}"; };
  qs::Request r = post("/auth/v1/login-email/", Json::object());
  r.body = nested(qs::kMaxJsonDepth);
  auto at_limit = Json::parse(app.handle(r).body);
  // At the limit, the body is parsed and the handler itself objects that data is not a string. One
  // level more is refused before parsing, with a detail mentioning "levels deep".
  EXPECT_EQ(at_limit["data"], Json::array({"must be a string"})) << "as deep as allowed reaches the handler";
  r.body = nested(qs::kMaxJsonDepth + 1);
  auto deeper = app.handle(r);
  EXPECT_EQ(deeper.status, 400);
  EXPECT_NE(Json::parse(deeper.body)["detail"].get<std::string>().find("levels deep"), std::string::npos)
      << deeper.body;
  // Brackets inside strings are text, not nesting.
  r.body = Json{{"data", std::string(200, '[')}}.dump();
  // Two hundred brackets inside a string are not nesting, so the body reaches the handler, which
  // then reports the missing email.
  EXPECT_EQ(Json::parse(app.handle(r).body)["email"], Json::array({"Enter a valid email address."}));
}

TEST_F(InProcess, AFullDiskSaysWhatFailed) {
  std::string token = register_in_process(app, "vera")["access"];
  // With the database limited to one page it cannot grow, so storing 60000 characters of feedback
  // must answer 507 naming the full storage.
  app.db.exec("PRAGMA max_page_count = 1");  // no room to grow: SQLite answers SQLITE_FULL
  auto r = app.handle(post("/utils/v1/send-feedback/", {{"data", std::string(60000, 'x')}}, token));
  EXPECT_EQ(r.status, 507) << r.body;
  EXPECT_NE(r.body.find("Storage full"), std::string::npos) << r.body;
}

// Two routes for the same method whose paths can coincide: one of them would never be reached.
TEST(Core, NoTwoRoutesClaimTheSameMethodAndPath) {
  // Two patterns overlap when some path matches both; for example, /a/7/x/ fits /a/{id}/x/ and
  // /a/7/{what}/. A different literal tail or segment count rules this out, and {chat_id} meets
  // the literal 7 but not the literal "chat".
  EXPECT_TRUE(qs::PathPattern("/a/{id}/x/").overlaps(qs::PathPattern("/a/7/{what}/")));
  EXPECT_TRUE(qs::PathPattern("/a/b/").overlaps(qs::PathPattern("/a/b/")));
  EXPECT_FALSE(qs::PathPattern("/a/{id}/x/").overlaps(qs::PathPattern("/a/{id}/y/")));
  EXPECT_FALSE(qs::PathPattern("/a/{id}/").overlaps(qs::PathPattern("/a/{id}/x/")));
  EXPECT_FALSE(qs::PathPattern("/a/{chat_id}/x/").overlaps(qs::PathPattern("/a/chat/{what}/")));
  EXPECT_TRUE(qs::PathPattern("/a/{chat_id}/x/").overlaps(qs::PathPattern("/a/7/{what}/")));

  qs::Config config;
  config.dev_outbox = true;
  const auto routes = qs::build_routes(config);
  // Each pair of routes is compared once. Any same-method pair that overlaps is reported with both
  // pattern texts.
  for (std::size_t i = 0; i < routes.size(); ++i)
    for (std::size_t j = i + 1; j < routes.size(); ++j)
      if (routes[i].method == routes[j].method && routes[i].pattern.overlaps(routes[j].pattern))
        ADD_FAILURE() << routes[i].method << " " << routes[i].pattern.text() << " and " << routes[j].pattern.text();
}
