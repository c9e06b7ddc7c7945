// Polls: the chat creator asks a question with two or more options, members vote once, and everyone reads the
// same counts. A poll reaches the chat through the message that announces it; every vote, option change and
// deletion reaches the members' open conversations as that message's new record.
#include "areas/polls/polls.h"

#include "areas/areas.h"
#include "areas/messages/messages.h"

#include "json_fields.h"


namespace qs {

namespace {

// This cap applies both when a poll is created and when options are added later.
constexpr std::size_t kMaxOptions = 50;
// These limits, and the two below, are passed to opt_chars as character counts.
constexpr std::size_t kMaxQuestionChars = 1000;
constexpr std::size_t kMaxDescriptionChars = 4000;
constexpr std::size_t kMaxOptionChars = 255;

// One row of `polls`. message_id stays empty until a message announces the poll. is_deleted marks
// a poll removed while its row remains.
struct Poll {
  std::int64_t id = 0;
  std::int64_t chat_id = 0;
  std::optional<std::int64_t> creator_id;
  std::string name;
  std::optional<std::string> description;
  bool is_anonymous = false;
  bool is_multiple_choices = false;
  std::optional<std::int64_t> message_id;
  bool is_deleted = false;
};

// The trailing space lets callers append their WHERE clause. The column order must match
// PollColumn.
constexpr const char* kPollSelect =
    "SELECT id, chat_id, creator_id, name, description, is_anonymous, is_multiple_choices, message_id, is_deleted "
    "FROM polls ";
enum PollColumn { kId, kChat, kCreator, kName, kDescription, kAnonymous, kMultiple, kMessage, kDeleted };

Poll poll_of(const Statement& s) {
  return {s.i64(kId),          s.i64(kChat),
          s.opt_i64(kCreator), s.text(kName),
          s.opt_text(kDescription), s.i64(kAnonymous) != 0,
          s.i64(kMultiple) != 0, s.opt_i64(kMessage),
          s.i64(kDeleted) != 0};
}

// The poll as `viewer` reads it. A voter's share is of the users who voted, so a multiple-choice poll's
// shares may add up to more than one.
Json poll_record(Database& db, const Poll& poll, std::int64_t viewer) {
  // Distinct users are counted, so someone who voted for several options counts once. Example:
  // with 4 voters, where option A has 3 votes and B has 2, the shares are 0.75 and 0.5, which add
  // up to 1.25.
  auto voters = db.query("SELECT COUNT(DISTINCT user_id) FROM poll_votes WHERE poll_id = ?", poll.id);
  const std::int64_t voter_count = voters.step() ? voters.i64(0) : 0;
  enum { kOption, kOptionName, kVotes, kMine };
  // The LEFT JOIN keeps options with no votes, which get count 0. MAX(v.user_id = ?) is 1 when the
  // viewer voted for the option, 0 when only others did, and NULL when nobody did.
  auto s = db.query(
      "SELECT o.id, o.name, COUNT(v.user_id), MAX(v.user_id = ?) FROM poll_options o "
      "LEFT JOIN poll_votes v ON v.option_id = o.id WHERE o.poll_id = ? GROUP BY o.id ORDER BY o.id",
      viewer, poll.id);
  Json options = Json::array();
  Json voted_for = Json::array();
  while (s.step()) {
    const std::int64_t votes = s.i64(kVotes);
    options.push_back({{"option_id", s.i64(kOption)},
                       {"option_name", s.text(kOptionName)},
                       {"votes_count", votes},
                       {"percentage_votes", voter_count ? static_cast<double>(votes) / voter_count : 0.0}});
    if (!s.is_null(kMine) && s.i64(kMine) != 0) voted_for.push_back(s.i64(kOption));
  }
  // The chat id is sent as a string. An absent description or announcement message is sent as
  // null.
  return {{"poll_id", poll.id},
          {"chat", std::to_string(poll.chat_id)},
          {"poll_name", poll.name},
          {"poll_description", poll.description ? Json(*poll.description) : Json()},
          {"is_anonymous", poll.is_anonymous},
          {"is_multiple_choices", poll.is_multiple_choices},
          {"message_id", poll.message_id ? Json(*poll.message_id) : Json()},
          {"voters_count", voter_count},
          {"options", std::move(options)},
          {"voted_for", std::move(voted_for)}};
}

std::optional<Poll> load_poll(Database& db, std::int64_t poll_id) {
  auto s = db.query((std::string(kPollSelect) + "WHERE id = ?").c_str(), poll_id);
  if (!s.step()) return std::nullopt;
  return poll_of(s);
}

// The poll named by the path's {poll_id} and its chat, when the caller may see that chat; 404 otherwise. A
// deleted poll is a 400 with `refusal_when_deleted` when given, else a 404 that says it was deleted.
std::pair<Chat, Poll> visible_poll(Ctx& ctx, const char* refusal_when_deleted = nullptr) {
  auto poll = load_poll(ctx.db, ctx.id_param("poll_id"));
  if (!poll) throw not_found("No such poll.");
  Chat chat;
  // A 404 from visible_chat becomes "No such poll", so a hidden chat's polls cannot be told apart
  // from missing ones. Other refusals pass through.
  try {
    chat = visible_chat(ctx, poll->chat_id);
  } catch (const ApiError& e) {
    if (e.status == 404) throw not_found("No such poll.");
    throw;
  }
  // The deleted check comes after the visibility check, so someone outside the chat learns nothing
  // about deletion.
  if (poll->is_deleted) {
    if (refusal_when_deleted) throw bad_request(refusal_when_deleted);
    throw not_found("This poll was deleted.");
  }
  return {std::move(chat), std::move(*poll)};
}

// A poll the caller may change: they created its chat.
std::pair<Chat, Poll> poll_to_change(Ctx& ctx, const char* what) {
  auto found = visible_poll(ctx, "This poll was deleted; it cannot be changed.");
  // `what` completes the messages of both refusals.
  require_member(found.first, what);
  require_creator(ctx, found.first, what);
  return found;
}

// The announcement shows the poll's new state in every member's open conversation.
void tell_announcement(Ctx& ctx, const Chat& chat, const Poll& poll) {
  // A poll not yet announced has no message, so its changes reach nobody until it is announced.
  if (poll.message_id) tell_members(ctx, chat, *poll.message_id, false);
}

std::int64_t option_count(Database& db, std::int64_t poll_id) {
  auto s = db.query("SELECT COUNT(*) FROM poll_options WHERE poll_id = ?", poll_id);
  return s.step() ? s.i64(0) : 0;
}

std::string option_name(const Json& body, const char* key) {
  auto name = opt_chars(body, key, kMaxOptionChars);
  if (!name || name->empty()) throw member_error(key, "must be a text of 1 to " + std::to_string(kMaxOptionChars) + " characters");
  return *name;
}

// POST /polls/v1/poll/create/ {options_add, is_anonymous, is_multiple_choices, chat, poll_name, poll_description}
Response poll_create(Ctx& ctx) {
  const Json& body = ctx.body();
  auto chat_member = body.find("chat");
  // A missing "chat" gives 0, which is refused on the next line, just like any value id_value
  // turns into 0.
  const std::int64_t chat_id = chat_member == body.end() ? 0 : id_value(*chat_member);
  if (!chat_id) throw member_error("chat", "must be a chat id");
  Chat chat;
  try {
    chat = visible_chat(ctx, chat_id);
  } catch (const ApiError& e) {
    // A chat the caller cannot see is reported against the "chat" member instead of as a 404.
    if (e.status == 404) throw member_error("chat", "is not a chat of yours");
    throw;
  }
  require_member(chat, "create polls in it.");
  require_creator(ctx, chat, "create polls in it.");
  // The number of members must be above two: with three members a poll is allowed, with two it is
  // not.
  if (member_ids(ctx.db, chat.id).size() <= 2) throw bad_request("Polls are for chats of more than two participants.");

  auto question = opt_chars(body, "poll_name", kMaxQuestionChars);
  if (!question || question->empty()) throw member_error("poll_name", "must not be blank");
  auto description = opt_chars(body, "poll_description", kMaxDescriptionChars);
  // A blank description is stored as NULL.
  if (description && description->empty()) description.reset();

  auto given = body.find("options_add");
  // The size limit is checked before blank entries are dropped, so blanks count toward the fifty.
  if (given == body.end() || !given->is_array() || given->size() > kMaxOptions)
    throw member_error("options_add", "must be a list of at most " + std::to_string(kMaxOptions) + " option texts");
  std::vector<std::string> options;
  for (const auto& option : *given) {
    if (!option.is_string()) throw member_error("options_add", "must hold texts");
    // The single option is wrapped so that opt_chars can check it under the same key.
    auto text = opt_chars(Json{{"options_add", option}}, "options_add", kMaxOptionChars);
    if (text && !text->empty()) options.push_back(*text);  // empty options are dropped, as the form drops them
  }
  // Counted after blanks are dropped: ["a", "", "b"] gives two options and passes.
  if (options.size() < 2) throw member_error("options_add", "must hold at least two options");

  ctx.db.run(
      "INSERT INTO polls (chat_id, creator_id, name, description, is_anonymous, is_multiple_choices, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      chat.id, ctx.user().user_id, *question, description, opt_bool(body, "is_anonymous").value_or(false),
      opt_bool(body, "is_multiple_choices").value_or(false), now_seconds());
  // The id is read right after the poll insert, before the option inserts replace it.
  const std::int64_t poll_id = ctx.db.last_insert_id();
  for (const auto& option : options)
    ctx.db.run("INSERT INTO poll_options (poll_id, name) VALUES (?, ?)", poll_id, option);
  // The new poll has no announcement yet, so its message_id reads null until
  // link_poll_announcement sets it.
  return Response::ok(poll_record(ctx.db, *load_poll(ctx.db, poll_id), ctx.user().user_id));
}

// POST /polls/v1/poll/{poll_id}/vote/{option_id}/
// One vote per member in a single-choice poll; in a multiple-choice poll one per member and option.
Response poll_vote(Ctx& ctx) {
  auto [chat, poll] = visible_poll(ctx, "This poll was deleted; it takes no votes.");
  require_member(chat, "vote in its polls.");
  const std::int64_t option = ctx.id_param("option_id");
  if (!ctx.db.query("SELECT 1 FROM poll_options WHERE id = ? AND poll_id = ?", option, poll.id).step())
    throw not_found("The poll has no such option.");
  const std::int64_t uid = ctx.user().user_id;
  // In a single-choice poll, any earlier vote refuses a new one, whichever option it was for.
  if (!poll.is_multiple_choices &&
      ctx.db.query("SELECT 1 FROM poll_votes WHERE poll_id = ? AND user_id = ?", poll.id, uid).step())
    throw bad_request("You have already voted in this poll.");
  // The conflict clause makes a repeated vote for the same option insert nothing. A count of 0
  // turns that into the refusal.
  if (ctx.db.run("INSERT INTO poll_votes (option_id, poll_id, user_id, created_at) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (option_id, user_id) DO NOTHING",
                 option, poll.id, uid, now_seconds()) == 0)
    throw bad_request("You have already voted for this option.");
  tell_announcement(ctx, chat, poll);
  return Response::ok({{"detail", "Your vote was counted."}});
}

// GET /polls/v1/poll/{poll_id}/result/
// The poll with its voters per option; an anonymous poll names none.
Response poll_result(Ctx& ctx) {
  const auto [chat, poll] = visible_poll(ctx);
  Json record = poll_record(ctx.db, poll, ctx.user().user_id);
  Json votes = Json::object();
  // Every option gets an entry keyed by its id as text, even when nobody voted for it.
  for (const auto& option : record["options"])
    votes[std::to_string(option["option_id"].get<std::int64_t>())] = {{"users", Json::array()}};
  // An anonymous poll keeps these lists empty.
  if (!poll.is_anonymous) {
    enum { kOption, kUsername, kAvatar };
    auto s = ctx.db.query(
        "SELECT v.option_id, u.username, u.avatar FROM poll_votes v JOIN users u ON u.id = v.user_id "
        "WHERE v.poll_id = ? ORDER BY v.created_at, v.rowid",
        poll.id);
    while (s.step())
      votes[std::to_string(s.i64(kOption))]["users"].push_back(
          {{"username", s.text(kUsername)}, {"avatar", s.is_null(kAvatar) ? Json() : Json(s.text(kAvatar))}});
  }
  record["votes"] = std::move(votes);
  return Response::ok(record);
}

// POST /polls/v1/poll/{poll_id}/option/add/ {option_name}
Response poll_option_add(Ctx& ctx) {
  const auto [chat, poll] = poll_to_change(ctx, "change its polls.");
  const std::string name = option_name(ctx.body(), "option_name");
  // The caller gets the same refusal as the creation limit once the poll holds the maximum.
  if (static_cast<std::size_t>(option_count(ctx.db, poll.id)) >= kMaxOptions)
    throw bad_request("A poll has at most " + std::to_string(kMaxOptions) + " options.");
  ctx.db.run("INSERT INTO poll_options (poll_id, name) VALUES (?, ?)", poll.id, name);
  const std::int64_t id = ctx.db.last_insert_id();
  tell_announcement(ctx, chat, poll);
  // The reply is built from known values: a new option has no votes.
  return Response::ok({{"option_id", id}, {"option_name", name}, {"votes_count", 0}, {"percentage_votes", 0.0}});
}

// DELETE /polls/v1/poll/{poll_id}/option/{option_id}/delete/
// An option goes with its votes; a poll keeps at least two options.
Response poll_option_remove(Ctx& ctx) {
  const auto [chat, poll] = poll_to_change(ctx, "change its polls.");
  const std::int64_t option = ctx.id_param("option_id");
  if (!ctx.db.query("SELECT 1 FROM poll_options WHERE id = ? AND poll_id = ?", option, poll.id).step())
    throw not_found("The poll has no such option.");
  // With exactly two options left, removal is refused.
  if (option_count(ctx.db, poll.id) <= 2) throw bad_request("A poll keeps at least two options.");
  ctx.db.run("DELETE FROM poll_options WHERE id = ?", option);
  tell_announcement(ctx, chat, poll);
  return Response::ok({{"detail", "The option was removed."}});
}

// DELETE /polls/v1/poll/{poll_id}/delete/
// The announcement stays and reads as a deleted poll.
Response poll_delete(Ctx& ctx) {
  const auto [chat, poll] = poll_to_change(ctx, "delete its polls.");
  // The poll row stays, marked deleted. message_poll skips deleted polls, so the announcement's
  // records then carry no "poll" key.
  ctx.db.run("DELETE FROM poll_options WHERE poll_id = ?", poll.id);
  ctx.db.run("UPDATE polls SET is_deleted = 1 WHERE id = ?", poll.id);
  tell_announcement(ctx, chat, poll);
  return Response::ok({{"detail", "The poll was deleted."}});
}

// GET /polls/v1/my/all/chat/{chat_id}/
// The caller's own polls of the chat, oldest first.
Response polls_mine(Ctx& ctx) {
  const Chat chat = visible_chat(ctx);
  const std::int64_t uid = ctx.user().user_id;
  auto s = ctx.db.query((std::string(kPollSelect) + "WHERE chat_id = ? AND creator_id = ? AND is_deleted = 0 ORDER BY id").c_str(),
                        chat.id, uid);
  // All rows are read first; poll_record then runs its own queries for each poll.
  std::vector<Poll> polls;
  while (s.step()) polls.push_back(poll_of(s));
  Json out = Json::array();
  for (const auto& poll : polls) out.push_back(poll_record(ctx.db, poll, uid));
  return Response::ok(out);
}

}  // namespace

// Returns null when no undeleted poll names this message. That null is what add_choices_of turns
// into an absent "poll" key.
Json message_poll(Database& db, std::int64_t message_id, std::int64_t viewer) {
  auto s = db.query((std::string(kPollSelect) + "WHERE message_id = ? AND is_deleted = 0").c_str(), message_id);
  if (!s.step()) return nullptr;
  return poll_record(db, poll_of(s), viewer);
}

// The poll id is taken from the body's "poll" first, then from the content's "poll". If both are
// absent or null, there is nothing to link.
void link_poll_announcement(Ctx& ctx, const Chat& chat, std::int64_t message_id, const Json& body,
                            const Json& content) {
  const Json* named = nullptr;
  if (auto it = body.find("poll"); it != body.end() && !it->is_null()) named = &*it;
  else if (auto in_content = content.find("poll"); in_content != content.end() && !in_content->is_null())
    named = &*in_content;
  if (!named) return;
  const std::int64_t poll_id = id_value(*named);
  auto poll = poll_id ? load_poll(ctx.db, poll_id) : std::nullopt;
  // The poll must be in this chat, created by the caller and not deleted. A poll with no creator
  // fails the creator check.
  if (!poll || poll->chat_id != chat.id || poll->creator_id != ctx.user().user_id || poll->is_deleted)
    throw member_error("poll", "is not a poll of yours in this chat");
  // Each poll is announced by at most one message.
  if (poll->message_id) throw member_error("poll", "has been announced already");
  ctx.db.run("UPDATE polls SET message_id = ? WHERE id = ?", message_id, poll->id);
}

std::vector<Route> poll_routes() {
  constexpr Access U = Access::User;
  const std::string p = "/polls/v1/poll/{poll_id}/";
  return {
      general("POST", "/polls/v1/poll/create/", U, poll_create),
      general("POST", p + "vote/{option_id}/", U, poll_vote),
      general("GET", p + "result/", U, poll_result),
      general("POST", p + "option/add/", U, poll_option_add),
      general("DELETE", p + "option/{option_id}/delete/", U, poll_option_remove),
      general("DELETE", p + "delete/", U, poll_delete),
      general("GET", "/polls/v1/my/all/chat/{chat_id}/", U, polls_mine),
  };
}

}  // namespace qs
