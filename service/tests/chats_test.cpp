// Chats over HTTP: creation rules, what members and outsiders see, the creator's rights, secure chats with
// their wrapped keys and invitations, posting messages, realtime frames and the chat counters.
#include "chat_helpers.h"
#include "service_fixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Joins unit to itself times times; zero or fewer gives an empty string.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// A fingerprint as the client computes it: 64 lower-case hex characters.
std::string fp(char c) { return std::string(64, c); }

}  // namespace

TEST(SignedInAreas, RefuseCallersWithoutAToken) {
  Service s;
  // Every route needs a signed-in caller. Ids such as 1 need not exist, because the 401 is
  // expected before any chat or message is looked up.
  const std::vector<std::pair<std::string, std::string>> endpoints = {
      {"GET", "/chats/v1/private/"},
      {"GET", "/chats/v1/public/"},
      {"GET", "/chats/v1/search/?search_term=a"},
      {"POST", "/chats/v1/chat/create/"},
      {"GET", "/chats/v1/chat/1/"},
      {"POST", "/chats/v1/chat/1/join/"},
      {"POST", "/invites/v1/chat/1/send/batch/"},
      {"GET", "/invites/v1/chat/1/accept/"},
      {"POST", "/messages/v1/message/1/create/"},
      {"GET", "/messages/v1/1/all/"},
      {"GET", "/messages/v1/1/message/1/"},
      {"PATCH", "/messages/v1/1/message/1/update/"},
      {"DELETE", "/messages/v1/1/message/1/delete/"},
      {"PATCH", "/messages/v1/1/last-read/"},
      {"POST", "/messages/v1/1/message/1/history/add/"},
      {"GET", "/messages/v1/1/message/1/history/"},
      {"GET", "/messages/v1/chat/1/search/?search_term=a"},
      {"GET", "/messages/v1/message/1/tags/all/"},
      {"GET", "/messages/v1/message/1/tag/a/add/"},
      {"DELETE", "/messages/v1/message/1/tag/a/remove/"},
      {"POST", "/bookmarks/v1/message/1/1/add/"},
      {"DELETE", "/bookmarks/v1/message/1/1/remove/"},
      {"GET", "/chats/v1/all-available-chats/"},
      {"GET", "/contacts/v1/devices-contacts/"},
      {"GET", "/user/v1/global-search/?search_term=a"},
      {"GET", "/blocked-users/v1/all/"},
      {"POST", "/utils/v1/report-content/"},
  };
  // No token is passed, so each call is anonymous.
  for (const auto& [method, path] : endpoints)
    EXPECT_EQ(s.call(method, path, Json::object()).status, 401) << method << " " << path;
}

TEST(Chats, CreationRefusesBadInputAndStoresNothing) {
  Service s;
  const std::string ann = signed_in(s, "ann");
  signed_in(s, "ben");
  const std::string cat = signed_in(s, "cat");
  // cat blocks ann, so the case with a participant who blocked the creator is refused.
  ASSERT_EQ(s.call("POST", "/blocked-users/v1/add/", Json{{"blocked", "ann"}}, cat).status, 200);

  // Builds a secure chat of ann and ben. A null keys argument leaves participants_keys out
  // entirely, which the case without keys needs.
  auto secure = [](Json keys) {
    Json body = personal_with({"ann", "ben"});
    body["is_secure"] = true;
    if (!keys.is_null()) body["participants_keys"] = keys;
    return body;
  };
  // A valid key map: each member, the creator included, maps a 64-character fingerprint to a
  // wrapped key.
  const Json good_keys = {{"ann", {{fp('a'), "wrapped-a"}}}, {"ben", {{fp('b'), "wrapped-b"}}}};
  // Always sets the member, so every case here changes a value rather than removing one.
  auto with = [](Json body, const char* member, Json value) {
    body[member] = value;
    return body;
  };
  struct Case {
    const char* name;
    Json body;
  };
  // Limits are probed one past the edge: 51 characters for a name and 301 for a description, while
  // 50 and 300 are accepted below. The malformed fingerprint "abc" is not 64 hex characters, and a
  // key value of 5 is no text.
  const std::vector<Case> cases = {
      {"personal without participants", personal_with({})},
      {"personal with only the creator", personal_with({"ann"})},
      {"unknown participant", personal_with({"ben", "ghost"})},
      {"participants not a list", with(personal_with({}), "participants", "ben")},
      {"participant who blocked the creator", personal_with({"cat"})},
      {"public without description", public_chat("Club", "")},
      {"public with a blank name", public_chat("   ", "About")},
      {"name of 51 characters", public_chat(std::string(51, 'n'), "About")},
      {"name of 51 two-byte characters", public_chat(repeat("\xc3\xa9", 51), "About")},
      {"description of 301 characters", public_chat("Club", std::string(301, 'd'))},
      {"reserved name", personal_with({"ben"}, "qx_sm_title")},
      {"avatar that is no web address", with(personal_with({"ben"}), "chat_avatar", "javascript:alert(1)")},
      {"is_public of the wrong type", with(personal_with({"ben"}), "is_public", "no")},
      {"secure public chat", with(with(public_chat("Club", "About"), "is_secure", true), "participants_keys", Json{{"ann", {{fp('a'), "w"}}}})},
      {"secure without keys", secure(nullptr)},
      {"secure keys without the creator", secure({{"ben", {{fp('b'), "w"}}}})},
      {"secure keys for a non-member", secure({{"ann", {{fp('a'), "w"}}}, {"ben", {{fp('b'), "w"}}}, {"cat", {{fp('c'), "w"}}}})},
      {"secure keys under a malformed fingerprint", secure({{"ann", {{"abc", "w"}}}, {"ben", {{fp('b'), "w"}}}})},
      {"secure key that is not a text", secure({{"ann", {{fp('a'), 5}}}, {"ben", {{fp('b'), "w"}}}})},
      {"secure member without any key", secure({{"ann", Json::object()}, {"ben", {{fp('b'), "w"}}}})},
      {"keys for a plain chat", with(personal_with({"ben"}), "participants_keys", good_keys)},
  };
  // Each refusal must be a 400 that carries a text detail.
  for (const auto& c : cases) {
    auto r = s.call("POST", "/chats/v1/chat/create/", c.body, ann);
    EXPECT_EQ(r.status, 400) << c.name << ": " << r.raw;
    EXPECT_TRUE(r.body["detail"].is_string()) << c.name;
  }
  // After all the refusals, ann still has only the saved-messages chat each user gets. It is named
  // qx_sm_title, and that is the name refused as reserved.
  auto personal = s.call("GET", "/chats/v1/private/", {}, ann).body;
  ASSERT_EQ(personal.size(), 1u) << "only the saved-messages chat: " << personal.dump();
  EXPECT_EQ(personal[0]["chat_name"], "qx_sm_title");
  // No public chat was stored either.
  EXPECT_EQ(s.call("GET", "/chats/v1/public/", {}, ann).body, Json::array());

  // Limits count characters, not bytes; the creator may name himself among the participants.
  create_chat(s, ann, public_chat(repeat("\xc3\xa9", 50), std::string(300, 'd')));
  // secure() names ann herself among the participants, which is accepted; the chat still has two
  // subscribers, not three.
  const std::string chat_id = create_chat(s, ann, secure(good_keys));
  auto record = s.call("GET", "/chats/v1/chat/" + chat_id + "/", {}, ann).body;
  EXPECT_EQ(record["is_secure"], true);
  EXPECT_EQ(record["additional_data"]["subscribers_count"], 2);
}

TEST(Chats, OutsidersReadNothingOfAPersonalChat) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string trip = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  const std::string club = create_chat(s, ann, public_chat("Club", "Chess on Fridays"));
  // The text "secret" lets every outsider answer below be searched for leaked content.
  ASSERT_EQ(s.call("POST", "/messages/v1/message/" + trip + "/create/", Json{{"content", {{"text", "secret"}}}}, ann)
                .status,
            200);

  const std::string c = "/chats/v1/chat/" + trip;
  // Each chat action answers an outsider with 404, as for a chat that does not exist.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", c + "/"},
      {"PATCH", c + "/update/"},
      {"DELETE", c + "/delete/"},
      {"GET", c + "/statistics/"},
      {"GET", c + "/participants/"},
      {"DELETE", c + "/participant/ben/delete/"},
      {"GET", c + "/mark-as-read/"},
      {"GET", c + "/add-to-favorites/"},
      {"DELETE", c + "/remove-from-favorites/"},
      {"GET", c + "/mute/"},
      {"DELETE", c + "/unmute/"},
      {"GET", c + "/approve/"},
      {"GET", c + "/approve/remove/"},
      {"POST", c + "/join/"},
      {"DELETE", c + "/leave/"},
      {"POST", "/invites/v1/chat/" + trip + "/send/batch/"},
      {"GET", "/invites/v1/chat/" + trip + "/sent/"},
      {"GET", "/invites/v1/chat/" + trip + "/accept/"},
      {"GET", "/invites/v1/chat/" + trip + "/reject/"},
      {"POST", "/messages/v1/message/" + trip + "/create/"},
  };
  for (const auto& [method, path] : routes) {
    // One body carries a name, a participant and content for every route, so no 404 can stem from
    // a missing field.
    auto r = s.call(method, path, Json{{"chat_name", "x"}, {"participants", {"cat"}}, {"content", {{"text", "x"}}}},
                    cat);
    EXPECT_EQ(r.status, 404) << method << " " << path << " " << r.raw;
    EXPECT_EQ(r.raw.find("secret"), std::string::npos);
  }
  // No list or search shows it to her either; the public chat is there for everybody.
  for (const char* list : {"/chats/v1/private/", "/chats/v1/public/", "/chats/v1/events/", "/chats/v1/favorites/",
                           "/chats/v1/private/with/ann/"})
    EXPECT_TRUE(in_list(s.call("GET", list, {}, cat).body, trip).is_null()) << list;
  // A prefix of the personal chat's name finds nothing for cat.
  EXPECT_TRUE(in_list(s.call("GET", "/chats/v1/search/?search_term=Tri", {}, cat).body["data"], trip).is_null());
  // The club is found through "ches", a lower-case piece of "Chess on Fridays", so the search
  // ignores letter case.
  EXPECT_FALSE(in_list(s.call("GET", "/chats/v1/search/?search_term=ches", {}, cat).body["data"], club).is_null());
  EXPECT_EQ(counters(s, cat)["each_chat"].count(trip), 0u);

  // Members see it everywhere it belongs, with every field the list reads.
  auto mine = in_list(s.call("GET", "/chats/v1/private/", {}, ben).body, trip);
  ASSERT_FALSE(mine.is_null());
  for (const char* f : {"chat_id", "chat_name", "chat_description", "chat_avatar", "creator", "is_public", "is_event",
                        "unread_messages", "creation_datetime", "is_secure", "is_safe_mode", "additional_data"})
    EXPECT_TRUE(mine.contains(f)) << f;
  EXPECT_FALSE(mine.contains("specific_key")) << "a plain chat carries no keys";
  EXPECT_EQ(mine["creator"], "ann");
  // ann's message is still unread for ben.
  EXPECT_EQ(mine["unread_messages"], 1);
  const Json& extra = mine["additional_data"];
  EXPECT_EQ(extra["is_subscribed"], true);
  // Two subscribers: ann and ben.
  EXPECT_EQ(extra["subscribers_count"], 2);
  EXPECT_EQ(extra["most_recent_message"]["content"]["text"], "secret");
  // Delivered but not read, since ben has not marked the chat read.
  EXPECT_EQ(extra["most_recent_message"]["status"], "delivered");
  EXPECT_TRUE(extra["event"].is_null());
  // Of ben's chats, only the personal chat is shared with ann.
  EXPECT_EQ(s.call("GET", "/chats/v1/private/with/ann/", {}, ben).body.size(), 1u);
  // A username with no account gives 404.
  EXPECT_EQ(s.call("GET", "/chats/v1/private/with/nobody/", {}, ben).status, 404);
  auto club_for_cat = in_list(s.call("GET", "/chats/v1/public/", {}, cat).body, club);
  EXPECT_EQ(club_for_cat["additional_data"]["is_subscribed"], false);
  // The club has no messages, so there is no last message id.
  EXPECT_TRUE(club_for_cat["additional_data"]["last_message_id"].is_null());
}

TEST(Chats, CallerSettingsAndMembershipShowInTheLists) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  const std::string club = create_chat(s, ann, public_chat("Club", "About"));
  const std::string path = "/chats/v1/chat/" + club;

  // A public chat can be a favorite of someone outside it; posting needs membership.
  ASSERT_EQ(s.call("GET", path + "/add-to-favorites/", {}, ben).status, 200);
  EXPECT_FALSE(in_list(s.call("GET", "/chats/v1/favorites/", {}, ben).body, club).is_null());
  // Seeing a public chat is not membership, so posting gives 403 rather than the outsider's 404.
  EXPECT_EQ(s.call("POST", "/messages/v1/message/" + club + "/create/", Json{{"content", {{"text", "hi"}}}}, ben).status,
            403);
  // Leaving a chat ben has not joined is refused with 400.
  EXPECT_EQ(s.call("DELETE", path + "/leave/", {}, ben).status, 400);

  auto joined = s.call("POST", path + "/join/", {}, ben);
  ASSERT_EQ(joined.status, 200) << joined.raw;
  EXPECT_EQ(joined.body["additional_data"]["is_subscribed"], true);
  EXPECT_EQ(joined.body["additional_data"]["subscribers_count"], 2);
  // Joining adds the chat to ben's counters.
  EXPECT_TRUE(counters(s, ben)["each_chat"].contains(club));

  ASSERT_EQ(s.call("GET", path + "/mute/", {}, ben).status, 200);
  // approve turns on ben's safe mode for this chat.
  ASSERT_EQ(s.call("GET", path + "/approve/", {}, ben).status, 200);
  auto record = s.call("GET", path + "/", {}, ben).body;
  EXPECT_EQ(record["additional_data"]["is_muted"], true);
  EXPECT_EQ(record["additional_data"]["is_favorite"], true);
  EXPECT_EQ(record["is_safe_mode"], true);
  EXPECT_EQ(s.call("GET", path + "/", {}, ann).body["is_safe_mode"], false) << "the flag is each user's own";
  // Each setting is turned back off by its own route, and the list and record reflect it.
  ASSERT_EQ(s.call("DELETE", path + "/unmute/", {}, ben).status, 200);
  ASSERT_EQ(s.call("GET", path + "/approve/remove/", {}, ben).status, 200);
  ASSERT_EQ(s.call("DELETE", path + "/remove-from-favorites/", {}, ben).status, 200);
  record = s.call("GET", path + "/", {}, ben).body;
  EXPECT_EQ(record["additional_data"]["is_muted"], false);
  EXPECT_EQ(record["is_safe_mode"], false);
  EXPECT_TRUE(in_list(s.call("GET", "/chats/v1/favorites/", {}, ben).body, club).is_null());

  // Leaving answers the record with ben unsubscribed, and his counters drop the chat.
  auto left = s.call("DELETE", path + "/leave/", {}, ben);
  ASSERT_EQ(left.status, 200) << left.raw;
  EXPECT_EQ(left.body["additional_data"]["is_subscribed"], false);
  EXPECT_FALSE(counters(s, ben)["each_chat"].contains(club));

  // The saved-messages chat is the user's alone and stays.
  const std::string saved = s.call("GET", "/chats/v1/private/", {}, ben).body[0]["chat_id"];
  // ben has no other personal chat, so item 0 is his saved-messages chat, and it was made once.
  EXPECT_EQ(s.call("GET", "/chats/v1/private/", {}, ben).body.size(), 1u) << "created once";
  // The saved-messages chat can be neither left, deleted nor renamed, and any other user gets 404
  // for it.
  EXPECT_EQ(s.call("DELETE", "/chats/v1/chat/" + saved + "/leave/", {}, ben).status, 400);
  EXPECT_EQ(s.call("DELETE", "/chats/v1/chat/" + saved + "/delete/", {}, ben).status, 400);
  EXPECT_EQ(s.call("PATCH", "/chats/v1/chat/" + saved + "/update/", Json{{"chat_name", "Mine"}}, ben).status, 400);
  EXPECT_EQ(s.call("GET", "/chats/v1/chat/" + saved + "/", {}, ann).status, 404);
}

TEST(Chats, OnlyTheCreatorAdministers) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben");
  // cat exists, so the invitation to her is valid and only the caller's role decides the answer.
  signed_in(s, "cat");
  const std::string club = create_chat(s, ann, public_chat("Club", "About"));
  const std::string path = "/chats/v1/chat/" + club;
  // ben joins, so he is a member but not the creator.
  ASSERT_EQ(s.call("POST", path + "/join/", {}, ben).status, 200);

  struct Case {
    const char* method;
    std::string path;
    Json body;
  };
  const std::vector<Case> creator_only = {
      {"PATCH", path + "/update/", {{"chat_name", "Taken over"}}},
      {"DELETE", path + "/delete/", {}},
      {"DELETE", path + "/participant/ann/delete/", {}},
      {"POST", "/invites/v1/chat/" + club + "/send/batch/", {{"participants", {"cat"}}}},
      {"GET", "/invites/v1/chat/" + club + "/sent/", {}},
  };
  // A plain member gets 403 for each action reserved to the creator.
  for (const auto& c : creator_only) EXPECT_EQ(s.call(c.method, c.path, c.body, ben).status, 403) << c.path;
  EXPECT_EQ(s.call("GET", path + "/", {}, ben).body["chat_name"], "Club");

  // Refused edits change nothing; a good one answers the record.
  EXPECT_EQ(s.call("PATCH", path + "/update/", Json{{"chat_name", "New"}, {"chat_description", ""}}, ann).status, 400);
  // A name of 51 characters is refused.
  EXPECT_EQ(s.call("PATCH", path + "/update/", Json{{"chat_name", std::string(51, 'x')}}, ann).status, 400);
  // The update with a valid name and an empty description was refused as a whole: the name stayed
  // "Club".
  EXPECT_EQ(s.call("GET", path + "/", {}, ann).body["chat_name"], "Club");
  // Members left out of an update keep their values, so the description stays "About".
  auto updated = s.call("PATCH", path + "/update/",
                        Json{{"chat_name", "Chess"}, {"chat_avatar", "https://cdn.example/a.png"}}, ann);
  ASSERT_EQ(updated.status, 200) << updated.raw;
  EXPECT_EQ(updated.body["chat_name"], "Chess");
  EXPECT_EQ(updated.body["chat_description"], "About");
  EXPECT_EQ(updated.body["chat_avatar"], "https://cdn.example/a.png");

  // A member may read the statistics: two participants, no messages, public.
  auto stats = s.call("GET", path + "/statistics/", {}, ben).body;
  EXPECT_EQ(stats["participants"], 2);
  EXPECT_EQ(stats["chat_messages"], 0);
  EXPECT_EQ(stats["is_public"], true);

  // The creator cannot remove himself, and removing someone outside the chat gives 404.
  EXPECT_EQ(s.call("DELETE", path + "/participant/ann/delete/", {}, ann).status, 400) << "not himself";
  EXPECT_EQ(s.call("DELETE", path + "/participant/cat/delete/", {}, ann).status, 404) << "not a participant";
  ASSERT_EQ(s.call("DELETE", path + "/participant/ben/delete/", {}, ann).status, 200);
  // Only ann remains once ben is removed, and each participant carries user_data.
  auto participants = s.call("GET", path + "/participants/", {}, ann).body;
  ASSERT_EQ(participants.size(), 1u);
  EXPECT_EQ(participants[0]["user"], "ann");
  EXPECT_TRUE(participants[0]["user_data"].contains("fullname"));
  EXPECT_TRUE(participants[0]["user_data"].contains("avatar"));

  // Deleting tells the members' open conversations, then the chat is gone.
  ASSERT_EQ(s.call("POST", path + "/join/", {}, ben).status, 200);
  // ben's channel gets the authentication frame first, so the deletion notice is the second frame.
  auto ben_messages = listen(s, "messages", ben);
  ASSERT_EQ(s.call("DELETE", path + "/delete/", {}, ann).status, 200);
  auto frames = ben_messages->wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  auto frame = Json::parse(frames[1]);
  EXPECT_EQ(frame["content"]["action"], "deleted chat");
  EXPECT_EQ(frame["chat"], club);
  // Once deleted, the chat is gone for its creator too, and ben's counters drop it.
  EXPECT_EQ(s.call("GET", path + "/", {}, ann).status, 404);
  EXPECT_FALSE(counters(s, ben)["each_chat"].contains(club));
}

TEST(Chats, SecureChatKeysReachOnlyTheirOwners) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat"),
                    dan = signed_in(s, "dan");
  // ann has one device key and ben has two, each under its own fingerprint.
  const Json ann_keys = {{fp('a'), "wrapped-for-ann"}};
  const Json ben_keys = {{fp('b'), "wrapped-for-ben-laptop"}, {fp('c'), "wrapped-for-ben-phone"}};
  Json body = personal_with({"ben"});
  body["is_secure"] = true;
  body["participants_keys"] = {{"ann", ann_keys}, {"ben", ben_keys}};
  const std::string chat = create_chat(s, ann, body);
  const std::string path = "/chats/v1/chat/" + chat + "/";
  const std::string invites = "/invites/v1/chat/" + chat;

  // Each member reads only his own key map under specific_key, in the chat record and in the list.
  EXPECT_EQ(s.call("GET", path, {}, ann).body["specific_key"], ann_keys);
  EXPECT_EQ(s.call("GET", path, {}, ben).body["specific_key"], ben_keys);
  EXPECT_EQ(in_list(s.call("GET", "/chats/v1/private/", {}, ben).body, chat)["specific_key"], ben_keys);

  // Invitations into a secure chat carry a key for every invitee and for nobody else.
  const Json cat_keys = {{fp('d'), "wrapped-for-cat"}};
  struct Case {
    const char* name;
    Json body;
  };
  // Refused batches: no keys, keys for someone not invited, a key for one extra user, an existing
  // member, nobody, and an unknown user.
  const std::vector<Case> bad = {
      {"no keys", {{"participants", {"cat"}}}},
      {"keys of someone else", {{"participants", {"cat"}}, {"participants_keys", {{"dan", cat_keys}}}}},
      {"keys of one more user", {{"participants", {"cat"}}, {"participants_keys", {{"cat", cat_keys}, {"dan", cat_keys}}}}},
      {"a member", {{"participants", {"ben"}}, {"participants_keys", {{"ben", ben_keys}}}}},
      {"nobody", {{"participants", Json::array()}}},
      {"an unknown user", {{"participants", {"ghost"}}, {"participants_keys", {{"ghost", cat_keys}}}}},
  };
  for (const auto& c : bad) EXPECT_EQ(s.call("POST", invites + "/send/batch/", c.body, ann).status, 400) << c.name;
  // None of the refused batches left an invitation behind.
  EXPECT_EQ(s.call("GET", invites + "/sent/", {}, ann).body, Json::array());

  ASSERT_EQ(s.call("POST", invites + "/send/batch/",
                   Json{{"participants", {"cat", "dan"}},
                        {"participants_keys", {{"cat", cat_keys}, {"dan", {{fp('e'), "wrapped-for-dan"}}}}}},
                   ann)
                .status,
            200);
  // Inviting someone who is already invited is refused.
  EXPECT_EQ(s.call("POST", invites + "/send/batch/",
                   Json{{"participants", {"cat"}}, {"participants_keys", {{"cat", cat_keys}}}}, ann)
                .status,
            400)
      << "already invited";
  // Invitations come back in the order sent: cat first, dan second.
  auto sent = s.call("GET", invites + "/sent/", {}, ann).body;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["user"], "cat");
  EXPECT_TRUE(sent[0]["user_data"].contains("fullname"));
  EXPECT_EQ(s.call("GET", path, {}, cat).status, 404) << "an invitation is not membership";

  // The creator cancels dan's invitation; dan can neither accept nor join any more.
  const std::string dan_invite = std::to_string(sent[1]["invite_id"].get<long long>());
  // Only the creator may cancel; cat gets 404.
  EXPECT_EQ(s.call("DELETE", invites + "/cancel/" + dan_invite + "/", {}, cat).status, 404);
  ASSERT_EQ(s.call("DELETE", invites + "/cancel/" + dan_invite + "/", {}, ann).status, 200);
  // With the invitation cancelled, dan can neither accept nor join.
  EXPECT_EQ(s.call("GET", invites + "/accept/", {}, dan).status, 404);
  EXPECT_EQ(s.call("POST", path + "join/", {}, dan).status, 404);

  // Accepting makes cat a member with the key from her invitation, and ben's keys are unchanged.
  auto accepted = s.call("GET", invites + "/accept/", {}, cat);
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  EXPECT_EQ(s.call("GET", path, {}, cat).body["specific_key"], cat_keys);
  EXPECT_EQ(s.call("GET", path, {}, ben).body["specific_key"], ben_keys);
  // Three participants: ann, ben and cat.
  EXPECT_EQ(s.call("GET", path + "participants/", {}, ben).body.size(), 3u);
  // An accepted invitation cannot be accepted a second time.
  EXPECT_EQ(s.call("GET", invites + "/accept/", {}, cat).status, 404) << "used up";

  // A secure chat takes only encrypted content.
  const std::string post = "/messages/v1/message/" + chat + "/create/";
  EXPECT_EQ(s.call("POST", post, Json{{"content", {{"text", "in the clear"}}}}, cat).status, 400);
  // Encrypted data is stored and returned unchanged.
  auto sealed = s.call("POST", post, Json{{"content", {{"encrypt_data", "0a1b2c"}}}}, cat);
  ASSERT_EQ(sealed.status, 200) << sealed.raw;
  EXPECT_EQ(sealed.body["content"], Json({{"encrypt_data", "0a1b2c"}}));

  // A departed member's keys go with her; a rejected invitation leaves no trace.
  ASSERT_EQ(s.call("DELETE", path + "leave/", {}, cat).status, 200);
  // After leaving, cat is an outsider again.
  EXPECT_EQ(s.call("GET", path, {}, cat).status, 404);
  ASSERT_EQ(s.call("POST", invites + "/send/batch/",
                   Json{{"participants", {"dan"}}, {"participants_keys", {{"dan", {{fp('e'), "again"}}}}}}, ann)
                .status,
            200);
  // Rejecting works once. Afterwards the invitation is gone, and with dan's cancelled one also
  // gone, the sent list is empty.
  ASSERT_EQ(s.call("GET", invites + "/reject/", {}, dan).status, 200);
  EXPECT_EQ(s.call("GET", invites + "/reject/", {}, dan).status, 404);
  EXPECT_EQ(s.call("GET", invites + "/sent/", {}, ann).body, Json::array());

  // Joining with a pending invitation is accepting it.
  ASSERT_EQ(s.call("POST", invites + "/send/batch/",
                   Json{{"participants", {"dan"}}, {"participants_keys", {{"dan", {{fp('e'), "third"}}}}}}, ann)
                .status,
            200);
  // Joining while an invitation is pending takes that invitation's key, "third".
  auto joined = s.call("POST", path + "join/", {}, dan);
  ASSERT_EQ(joined.status, 200) << joined.raw;
  EXPECT_EQ(joined.body["specific_key"], Json({{fp('e'), "third"}}));
}

TEST(Chats, PlainInvitationsCarryNoKeys) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string dan = signed_in(s, "dan");
  const std::string chat = create_chat(s, ann, personal_with({"ben"}, "Plain"));
  const std::string invites = "/invites/v1/chat/" + chat;
  // Keys are refused in invitations to a plain chat.
  EXPECT_EQ(s.call("POST", invites + "/send/batch/",
                   Json{{"participants", {"cat"}}, {"participants_keys", {{"cat", {{fp('c'), "w"}}}}}}, ann)
                .status,
            400);
  // While cat blocks ann she cannot be invited; after the unblock the same invitation passes.
  ASSERT_EQ(s.call("POST", "/blocked-users/v1/add/", Json{{"blocked", "ann"}}, cat).status, 200);
  EXPECT_EQ(s.call("POST", invites + "/send/batch/", Json{{"participants", {"cat"}}}, ann).status, 400)
      << "someone who blocked the creator is not invited";
  ASSERT_EQ(s.call("DELETE", "/blocked-users/v1/ann/delete/", {}, cat).status, 200);
  ASSERT_EQ(s.call("POST", invites + "/send/batch/", Json{{"participants", {"cat"}}}, ann).status, 200);
  auto accepted = s.call("GET", invites + "/accept/", {}, cat);
  ASSERT_EQ(accepted.status, 200);
  // A plain chat's record has no specific_key.
  EXPECT_FALSE(accepted.body.contains("specific_key"));
  EXPECT_EQ(accepted.body["additional_data"]["is_subscribed"], true);

  // When the last member leaves a personal chat it is gone, pending invitations with it.
  ASSERT_EQ(s.call("POST", invites + "/send/batch/", Json{{"participants", {"dan"}}}, ann).status, 200);
  // All three members leave, the creator included, and dan's pending invitation goes with the
  // chat.
  for (const auto& token : {ann, ben, cat})
    ASSERT_EQ(s.call("DELETE", "/chats/v1/chat/" + chat + "/leave/", {}, token).status, 200);
  EXPECT_EQ(s.call("GET", invites + "/accept/", {}, dan).status, 404);
}

TEST(Chats, MessagesReachMembersAndMoveTheCounters) {
  Service s;
  const std::string ann = signed_in(s, "ann"), ben = signed_in(s, "ben"), cat = signed_in(s, "cat");
  const std::string chat = create_chat(s, ann, personal_with({"ben"}, "Trip"));
  const std::string post = "/messages/v1/message/" + chat + "/create/";
  // ben listens on messages and counters; cat, an outsider, listens on messages only.
  auto ben_messages = listen(s, "messages", ben);
  auto ben_counters = listen(s, "counters", ben);
  auto cat_messages = listen(s, "messages", cat);

  // Refused bodies: no content, content that is no object, empty content, encrypted data mixed
  // with text, and encrypted data that is no text.
  const std::vector<Json> bad = {Json::object(), {{"content", "hi"}}, {{"content", Json::object()}},
                                 {{"content", {{"encrypt_data", "x"}, {"text", "leak"}}}},
                                 {{"content", {{"encrypt_data", 5}}}}};
  for (const auto& body : bad) EXPECT_EQ(s.call("POST", post, body, ann).status, 400) << body.dump();

  auto sent = s.call("POST", post, Json{{"content", {{"text", "hello"}}}}, ann);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  for (const char* f : {"id", "chat_id", "user", "user_data", "content", "creation_datetime", "status"})
    EXPECT_TRUE(sent.body.contains(f)) << f;
  EXPECT_EQ(sent.body["chat_id"], chat);
  EXPECT_EQ(sent.body["user"], "ann");
  EXPECT_EQ(sent.body["content"]["text"], "hello");

  // ben's second frame, after authentication, equals the message the HTTP answer returned.
  auto frames = ben_messages->wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Json::parse(frames[1]), sent.body);
  // At least the authentication frame and one update.
  EXPECT_GE(ben_counters->wait_frames(2).size(), 2u) << "the counters channel was told";

  auto ben_counts = counters(s, ben);
  // One unread message gives ben one personal chat and one overall chat with unread messages, and
  // no public one.
  EXPECT_EQ(ben_counts["each_chat"][chat]["messages"], 1);
  EXPECT_EQ(ben_counts["each_chat"][chat]["last_message"]["content"]["text"], "hello");
  EXPECT_EQ(ben_counts["chats_personal"], 1);
  EXPECT_EQ(ben_counts["chats"], 1);
  EXPECT_EQ(ben_counts["chats_public"], 0);
  auto ann_counts = counters(s, ann);
  // The sender's own message counts as read, so ann has no chat with unread messages.
  EXPECT_EQ(ann_counts["each_chat"][chat]["messages"], 0) << "one's own message is read";
  EXPECT_EQ(ann_counts["chats_personal"], 0);
  EXPECT_EQ(in_list(s.call("GET", "/chats/v1/private/", {}, ann).body, chat)["additional_data"]["most_recent_message"]
                ["status"],
            "delivered");

  // Reading, favorites and muting move the badges.
  ASSERT_EQ(s.call("GET", "/chats/v1/chat/" + chat + "/add-to-favorites/", {}, ben).status, 200);
  // A favorite with unread messages counts in chats_favorite; once ben reads, the count falls to
  // 0.
  EXPECT_EQ(counters(s, ben)["chats_favorite"], 1);
  ASSERT_EQ(s.call("GET", "/chats/v1/chat/" + chat + "/mark-as-read/", {}, ben).status, 200);
  ben_counts = counters(s, ben);
  EXPECT_EQ(ben_counts["each_chat"][chat]["messages"], 0);
  EXPECT_EQ(ben_counts["chats_favorite"], 0);
  auto ann_view = in_list(s.call("GET", "/chats/v1/private/", {}, ann).body, chat);
  // ann now sees her message as read.
  EXPECT_EQ(ann_view["additional_data"]["most_recent_message"]["status"], "read");
  auto ben_view = in_list(s.call("GET", "/chats/v1/private/", {}, ben).body, chat);
  // ben's last read message is the one ann sent.
  EXPECT_EQ(ben_view["additional_data"]["last_message_id"], sent.body["id"]);
  EXPECT_EQ(ben_view["unread_messages"], 0);

  ASSERT_EQ(s.call("GET", "/chats/v1/chat/" + chat + "/mute/", {}, ben).status, 200);
  ASSERT_EQ(s.call("POST", post, Json{{"content", {{"text", "again"}}}}, ann).status, 200);
  ben_counts = counters(s, ben);
  // After muting and a new message, the chat's own count rises to 1, but the badge totals stay 0.
  EXPECT_EQ(ben_counts["each_chat"][chat]["messages"], 1) << "a muted chat keeps its own number";
  EXPECT_EQ(ben_counts["chats_personal"], 0) << "but adds nothing to the badges";
  EXPECT_EQ(ben_counts["chats"], 0);
  // The route without a chat id marks every chat read.
  ASSERT_EQ(s.call("GET", "/chats/v1/mark-as-read/", {}, ben).status, 200);
  EXPECT_EQ(counters(s, ben)["each_chat"][chat]["messages"], 0);

  // Nothing reached the outsider: her next frame is her own saved message.
  const std::string saved = s.call("GET", "/chats/v1/private/", {}, cat).body[0]["chat_id"];
  // cat posts to her saved-messages chat. Her second frame is that note, so no frame from the
  // personal chat reached her before it.
  ASSERT_EQ(s.call("POST", "/messages/v1/message/" + saved + "/create/", Json{{"content", {{"text", "note"}}}}, cat)
                .status,
            200);
  frames = cat_messages->wait_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(Json::parse(frames[1])["content"]["text"], "note");
  // Posting into the chat as an outsider gives 404.
  EXPECT_EQ(s.call("POST", post, Json{{"content", {{"text", "let me in"}}}}, cat).status, 404);
}
