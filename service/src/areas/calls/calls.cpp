// Call history and call state: records per participant, the incoming calls a callee is rung for, and the
// `call` channel frames that tell every participant how the call stands.
#include "areas/calls/calls.h"

#include "areas/areas.h"
#include "areas/calls/meeting_relay.h"
#include "areas/counters/counters.h"
#include "areas/notifications/notifications.h"
#include "areas/push/push.h"
#include "json_fields.h"
#include "tokens.h"

#include <optional>

namespace qs {

namespace {

constexpr std::size_t kMaxSearchTerm = 100;
// The newest this many are listed; older ones stay until cleared.
constexpr std::int64_t kMaxListed = 500;

// ended is read from ended_at when the row is loaded, so it is a snapshot that later updates in
// the same request do not change.
struct CallRow {
  std::int64_t id = 0;
  std::string room_name;
  std::int64_t caller_id = 0;
  bool ended = false;
};

std::optional<CallRow> call_by_room(Database& db, const std::string& room) {
  enum { kId, kRoom, kCaller, kEnded };
  auto s = db.query("SELECT id, room_name, caller_id, ended_at IS NOT NULL FROM calls WHERE room_name = ?", room);
  if (!s.step()) return std::nullopt;
  return CallRow{s.i64(kId), s.text(kRoom), s.i64(kCaller), s.i64(kEnded) != 0};
}

// The first column of every row.
std::vector<std::int64_t> ids_of(Statement s) {
  std::vector<std::int64_t> ids;
  while (s.step()) ids.push_back(s.i64(0));
  return ids;
}

bool takes_part(Database& db, std::int64_t call_id, std::int64_t user_id) {
  return db.query("SELECT 1 FROM call_participants WHERE call_id = ? AND user_id = ?", call_id, user_id).step();
}

// Any call_participants row counts, hidden ones included, so a call removed from a user's history
// can still be read or changed by them.
void require_participant(Database& db, std::int64_t call_id, std::int64_t user_id) {
  if (!takes_part(db, call_id, user_id)) throw forbidden("Only the participants of a call may see or change it.");
}

std::vector<std::int64_t> participant_ids(Database& db, std::int64_t call_id) {
  return ids_of(db.query("SELECT user_id FROM call_participants WHERE call_id = ? ORDER BY position", call_id));
}

// After commit: each participant's `call` channel gets the call as they read it.
void announce_call(Ctx& ctx, std::int64_t call_id) {
  // Each record is built now, inside the transaction, because call_record differs per viewer; the
  // frames are copied into the callback and published only once the changes commit.
  std::vector<std::pair<std::int64_t, Json>> frames;
  for (auto uid : participant_ids(ctx.db, call_id))
    frames.emplace_back(uid, Json::array({call_record(ctx.db, call_id, uid)}));
  App& app = ctx.app;
  ctx.after_commit([&app, frames] {
    for (const auto& [uid, frame] : frames) app.hub.publish_to_user("call", uid, frame);
  });
}

// A call ends once at most one person is left in it and nobody else is still being rung. Callees who were
// never reached by then missed it.
void end_call_when_over(Ctx& ctx, const CallRow& call) {
  // A call that has ended is not ended again, so its missed-call notifications go out once.
  if (call.ended) return;
  enum { kInCall, kRinging };
  {
    // Counts people in the call plus callees still ringing. Example: caller in the call with one
    // callee ringing gives 1 + 1 = 2 and the call stays open; once that callee drops it is 1 + 0
    // and the call ends.
    auto s = ctx.db.query(
        "SELECT COALESCE(SUM(in_call), 0), "
        "COALESCE(SUM(in_call = 0 AND is_accepted = 0 AND is_dropped = 0 AND has_left = 0), 0) "
        "FROM call_participants WHERE call_id = ?",
        call.id);
    s.step();
    if (s.i64(kInCall) + s.i64(kRinging) > 1) return;
  }

  ctx.db.run("UPDATE calls SET ended_at = ? WHERE id = ?", now_seconds(), call.id);
  // Missed callees are gathered before in_call is reset; the caller is excluded, since their own
  // row never counts as a missed call.
  const std::vector<std::int64_t> missed = ids_of(ctx.db.query(
      "SELECT user_id FROM call_participants WHERE call_id = ? AND user_id <> ? AND in_call = 0 AND is_accepted = 0 "
      "AND is_dropped = 0 AND has_left = 0",
      call.id, call.caller_id));
  ctx.db.run("UPDATE call_participants SET in_call = 0 WHERE call_id = ?", call.id);
  const std::string caller = user_summary(ctx.db, call.caller_id).username;
  // Each missed callee gets a call notification, one more on their calls counter (the badge that
  // history clears) and a missed-call push naming the caller.
  for (auto uid : missed) {
    const Json record = call_record(ctx.db, call.id, uid);
    add_notification(ctx, uid, "call",
                     {{"call_id", call.id},
                      {"participants_users_data", record["participants_users_data"]},
                      {"is_accepted", false}},
                     {});
    add_to_counter(ctx, uid, "calls", 1);
    push_missed_call(ctx, uid, caller);
  }
}

// These calls as the viewer reads them, in the order given.
Json records_of(Database& db, std::int64_t viewer, const std::vector<std::int64_t>& ids) {
  Json list = Json::array();
  for (auto id : ids) list.push_back(call_record(db, id, viewer));
  return list;
}


// POST /calls/v1/history/add/ {call_record_name, participants}
Response history_add(Ctx& ctx) {
  const Json& body = ctx.body();
  const std::string room = room_name_member(body, "call_record_name");
  const auto participants = named_users(ctx.db, body, "participants");
  // Starting or extending the call also announces it; the response is the record as the requesting
  // user reads it.
  const std::int64_t id = invite_to_call(ctx, room, participants);
  return Response::ok(call_record(ctx.db, id, ctx.user().user_id));
}

// PATCH /calls/v1/call/{room_name}/update/ {is_accepted?, is_dropped?, is_ended?, duration?}
Response call_update(Ctx& ctx) {
  const std::string& room = ctx.param("room_name");
  // An invalid room name is answered as an unknown call without querying.
  auto call = valid_room_name(room) ? call_by_room(ctx.db, room) : std::nullopt;
  if (!call) throw not_found("No such call.");
  const std::int64_t uid = ctx.user().user_id;
  require_participant(ctx.db, call->id, uid);
  const Json& body = ctx.body();
  const auto accepted = opt_bool(body, "is_accepted");
  const auto dropped = opt_bool(body, "is_dropped");
  const auto ended = opt_bool(body, "is_ended");
  const auto duration = opt_int(body, "duration");
  if (duration && *duration < 0) throw member_error("duration", "must not be negative");

  // COALESCE keeps a column unchanged when its member is absent, so a body with only duration
  // changes only duration.
  ctx.db.run(
      "UPDATE call_participants SET is_accepted = COALESCE(?, is_accepted), is_dropped = COALESCE(?, is_dropped), "
      "duration = COALESCE(?, duration) WHERE call_id = ? AND user_id = ?",
      accepted, dropped, duration, call->id, uid);
  // Ending or dropping takes the user out of the call and may end the whole call; accepting puts
  // them in, but never into a call that has already ended.
  const bool gone = ended.value_or(false) || dropped.value_or(false);
  if (gone) {
    ctx.db.run("UPDATE call_participants SET in_call = 0, has_left = 1 WHERE call_id = ? AND user_id = ?", call->id,
               uid);
    end_call_when_over(ctx, *call);
  } else if (accepted.value_or(false) && !call->ended) {
    ctx.db.run("UPDATE call_participants SET in_call = 1, has_left = 0 WHERE call_id = ? AND user_id = ?", call->id,
               uid);
  }
  // Announced in every case, even when the body changed nothing.
  announce_call(ctx, call->id);
  return Response::ok(call_record(ctx.db, call->id, uid));
}

// GET /calls/{v}/history/ ; looking at the history clears the missed-calls badge.
Response history(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  std::int64_t missed = 0;
  // The whole missed-call count is subtracted through add_to_counter, bringing the badge to zero.
  if (auto badge = ctx.db.query("SELECT value FROM counters WHERE user_id = ? AND name = 'calls'", uid); badge.step())
    missed = badge.i64(0);
  if (missed > 0) add_to_counter(ctx, uid, "calls", -missed);
  // Hidden rows are left out and at most kMaxListed calls are returned, newest first, with ties
  // broken by id.
  return Response::ok(records_of(
      ctx.db, uid,
      ids_of(ctx.db.query("SELECT c.id FROM calls c JOIN call_participants p ON p.call_id = c.id "
                          "WHERE p.user_id = ? AND p.hidden = 0 ORDER BY c.created_at DESC, c.id DESC LIMIT ?",
                          uid, kMaxListed))));
}

// GET /calls/{v}/history/search/?search_term= : calls with another participant whose user name, first or
// last name contains the term.
Response history_search(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  const std::string term = query_text(ctx.req, "search_term", kMaxSearchTerm);
  // The term is matched through like_anywhere with backslash as LIKE escape; only other
  // participants' names are searched, since o.user_id <> ?1.
  return Response::ok(records_of(
      ctx.db, uid,
      ids_of(ctx.db.query(
          "SELECT c.id FROM calls c JOIN call_participants p ON p.call_id = c.id "
          "WHERE p.user_id = ?1 AND p.hidden = 0 AND EXISTS (SELECT 1 FROM call_participants o "
          "JOIN users u ON u.id = o.user_id WHERE o.call_id = c.id AND o.user_id <> ?1 AND "
          "(u.username LIKE ?2 ESCAPE '\\' OR u.first_name LIKE ?2 ESCAPE '\\' OR u.last_name LIKE ?2 ESCAPE '\\')) "
          "ORDER BY c.created_at DESC, c.id DESC LIMIT ?3",
          uid, like_anywhere(term), kMaxListed))));
}

// The call named by the path's {call_id}: 404 when there is none, 403 when the caller takes no part in it.
std::int64_t path_call(Ctx& ctx) {
  const std::int64_t id = ctx.id_param("call_id");
  if (!ctx.db.query("SELECT 1 FROM calls WHERE id = ?", id).step()) throw not_found("No such call.");
  require_participant(ctx.db, id, ctx.user().user_id);
  return id;
}

// GET /calls/{v}/call/{call_id}/
Response call_one(Ctx& ctx) { return Response::ok(call_record(ctx.db, path_call(ctx), ctx.user().user_id)); }

// DELETE /calls/v1/call/{call_id}/delete/ ; the call leaves the caller's history only.
Response call_delete(Ctx& ctx) {
  const std::int64_t id = path_call(ctx);
  // Only the requesting user's row is hidden, so other participants still see the call;
  // invite_to_call clears hidden when the user is invited again.
  ctx.db.run("UPDATE call_participants SET hidden = 1 WHERE call_id = ? AND user_id = ?", id, ctx.user().user_id);
  return Response::ok({{"detail", "The call was removed from the call history."}});
}

// DELETE /calls/v1/history/clear/
Response history_clear(Ctx& ctx) {
  // The rows stay in place, so takes_part still finds these calls and path_call still serves them.
  ctx.db.run("UPDATE call_participants SET hidden = 1 WHERE user_id = ?", ctx.user().user_id);
  return Response::ok({{"detail", "The call history was cleared."}});
}

// GET /calls/v1/call-incomings/ : calls the caller is being rung for, newest first.
Response call_incomings(Ctx& ctx) {
  const std::int64_t uid = ctx.user().user_id;
  // A callee is listed while the call is open, they have not accepted, dropped or left, and they
  // were invited at most kRingSeconds ago; invited at t = 1000, they are listed up to t = 1060.
  return Response::ok(records_of(
      ctx.db, uid,
      ids_of(ctx.db.query(
          "SELECT c.id FROM calls c JOIN call_participants p ON p.call_id = c.id "
          "WHERE p.user_id = ? AND c.caller_id <> p.user_id AND c.ended_at IS NULL AND p.in_call = 0 "
          "AND p.is_accepted = 0 AND p.is_dropped = 0 AND p.has_left = 0 AND p.invited_at >= ? "
          "ORDER BY p.invited_at DESC, c.id DESC",
          uid, now_seconds() - kRingSeconds))));
}

}  // namespace

std::string room_name_member(const Json& body, const char* field) {
  const std::string room = req_string(body, field);
  if (!valid_room_name(room)) throw member_error(field, "must be a room name of letters, digits, \"_\", \"-\" and \".\"");
  return room;
}

// Either creates the call with the caller at position 0 and already in it, or, for an existing
// room, requires the caller to take part, reopens the call and puts the caller back in.
std::int64_t invite_to_call(Ctx& ctx, const std::string& room, const std::vector<NamedUser>& invitees) {
  const std::int64_t uid = ctx.user().user_id;
  const std::int64_t now = now_seconds();
  auto call = call_by_room(ctx.db, room);
  if (!call) {
    ctx.db.run("INSERT INTO calls (room_name, caller_id, created_at) VALUES (?, ?, ?)", room, uid, now);
    call = CallRow{ctx.db.last_insert_id(), room, uid, false};
    ctx.db.run(
        "INSERT INTO call_participants (call_id, user_id, position, in_call, invited_at) VALUES (?, ?, 0, 1, ?)",
        call->id, uid, now);
  } else {
    require_participant(ctx.db, call->id, uid);
    // Whoever brings people into a call is in it; a call that had ended goes on.
    ctx.db.run("UPDATE calls SET ended_at = NULL WHERE id = ?", call->id);
    ctx.db.run("UPDATE call_participants SET in_call = 1, has_left = 0 WHERE call_id = ? AND user_id = ?", call->id,
               uid);
  }
  // New invitees get the next position, max + 1, so the first is 1; an existing row is reset to
  // ringing and unhidden only when in_call is 0, leaving anyone already in the call untouched.
  for (const auto& u : invitees) {
    if (u.id == uid) continue;
    // Someone invited again after declining or leaving is rung again; someone in the call stays in it.
    ctx.db.run(
        "INSERT INTO call_participants (call_id, user_id, position, invited_at) "
        "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1 FROM call_participants WHERE call_id = ?1), ?3) "
        "ON CONFLICT (call_id, user_id) DO UPDATE SET is_accepted = 0, is_dropped = 0, has_left = 0, hidden = 0, "
        "invited_at = excluded.invited_at WHERE in_call = 0",
        call->id, u.id, now);
  }
  announce_call(ctx, call->id);
  return call->id;
}

Json call_record(Database& db, std::int64_t call_id, std::int64_t viewer) {
  enum { kRoom, kCaller, kCreated, kEnded };
  auto c = db.query("SELECT room_name, caller_id, created_at, ended_at IS NOT NULL FROM calls WHERE id = ?", call_id);
  // An unknown call yields JSON null rather than an error.
  if (!c.step()) return nullptr;
  const bool ended = c.i64(kEnded) != 0;
  const bool outgoing = c.i64(kCaller) == viewer;

  enum { kUser, kUsername, kAvatar, kFirst, kLast, kAccepted, kDropped, kInCall, kDuration };
  auto p = db.query(
      "SELECT p.user_id, u.username, u.avatar, u.first_name, u.last_name, p.is_accepted, p.is_dropped, p.in_call, "
      "p.duration FROM call_participants p JOIN users u ON u.id = p.user_id WHERE p.call_id = ? ORDER BY p.position",
      call_id);
  Json users = Json::array();
  bool own_accepted = false, own_dropped = false, anyone_accepted = false;
  std::int64_t active = 0, duration = 0;
  // NULL avatar or name columns become JSON null rather than empty strings.
  auto text = [&](int col) { return p.is_null(col) ? Json() : Json(p.text(col)); };
  while (p.step()) {
    users.push_back({{"username", p.text(kUsername)},
                     {"avatar", text(kAvatar)},
                     {"first_name", text(kFirst)},
                     {"last_name", text(kLast)}});
    // active counts everyone in the call, viewer included; the viewer's own row supplies their
    // accepted, dropped and duration values, and any other accepting row sets anyone_accepted.
    active += p.i64(kInCall);
    if (p.i64(kUser) == viewer) {
      own_accepted = p.i64(kAccepted) != 0;
      own_dropped = p.i64(kDropped) != 0;
      duration = p.i64(kDuration);
    } else if (p.i64(kAccepted) != 0) {
      anyone_accepted = true;
    }
  }
  // The caller's call was dropped when they dropped it, or when it ended without anyone taking it.
  const bool dropped = outgoing ? own_dropped || (ended && !anyone_accepted) : own_dropped;
  // For the caller is_accepted means someone answered, for a callee it is their own answer; a
  // caller viewing an ended call nobody took sees is_accepted false and is_dropped true, and
  // active reads 0 once ended.
  return {{"call_id", call_id},
          {"call_record_name", c.text(kRoom)},
          {"room_name", c.text(kRoom)},
          {"call_datetime", c.i64(kCreated)},
          {"participants_users_data", users},
          {"is_incoming", !outgoing},
          {"is_accepted", outgoing ? anyone_accepted : own_accepted},
          {"is_dropped", dropped},
          {"is_ended", ended},
          {"active", ended ? 0 : active},
          {"duration", duration}};
}

// Every call route needs a signed-in user, and each handler further limits a call to its
// participants.
std::vector<Route> call_routes() {
  constexpr Access U = Access::User;
  return {
      general("POST", "/calls/v1/history/add/", U, history_add),
      general("PATCH", "/calls/v1/call/{room_name}/update/", U, call_update),
      general("GET", "/calls/{v}/history/", U, history),
      general("GET", "/calls/{v}/history/search/", U, history_search),
      general("GET", "/calls/{v}/call/{call_id}/", U, call_one),
      general("DELETE", "/calls/v1/call/{call_id}/delete/", U, call_delete),
      general("DELETE", "/calls/v1/history/clear/", U, history_clear),
      general("GET", "/calls/v1/call-incomings/", U, call_incomings),
  };
}

}  // namespace qs
