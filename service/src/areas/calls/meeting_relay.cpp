/*
 * Relays meeting signalling between websocket connections. sockets_ owns the connections and calls
 * back into on_text and on_close, while members_ maps each connection id to its room, display name
 * and whether it has joined. A connection gets its room from a /meet/signal/{room}/ path when
 * accepted, but takes part only after sending a "join" frame. Joined members may send "signal"
 * frames to one other joined member of the same room, and every join and leave is broadcast to the
 * rest of that room.
 */
#include "areas/calls/meeting_relay.h"

#include "http.h"

#include <vector>

namespace qs {

namespace {
constexpr std::size_t kMaxRoomName = 128;
constexpr std::size_t kMaxDisplayName = 200;
constexpr const char* kSignalPrefix = "/meet/signal/";
}  // namespace

bool valid_room_name(const std::string& room) {
  if (room.empty() || room.size() > kMaxRoomName || room == "." || room == "..") return false;
  for (char c : room)
    if (!g_ascii_isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

std::string meeting_room_from_path(const std::string& path) {
  const std::string prefix = kSignalPrefix;
  // Example: "/meet/signal/abc/" gives "abc", while "/meet/signal//", a path without the trailing
  // slash, or one naming an invalid room gives an empty string.
  if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + 1 || path.back() != '/') return {};
  std::string room = path.substr(prefix.size(), path.size() - prefix.size() - 1);
  return valid_room_name(room) ? room : std::string();
}

MeetingRelay::MeetingRelay()
    : sockets_([this](std::uint64_t id, const std::string& text) { on_text(id, text); },
               [this](std::uint64_t id) { on_close(id); }) {}

void MeetingRelay::accept(SoupWebsocketConnection* conn, GIOStream* transport, const std::string& room) {
  const std::uint64_t id = sockets_.accept(conn, transport);
  // The connection is recorded with its room but not as joined, so it neither counts toward the
  // limit nor receives room broadcasts until it sends join.
  members_[id].room = room;
}

std::size_t MeetingRelay::participants(const std::string& room) const {
  std::size_t n = 0;
  for (const auto& [id, m] : members_)
    if (m.joined && m.room == room) ++n;
  return n;
}

void MeetingRelay::to_room(const std::string& room, std::uint64_t except, const std::string& text) {
  // Collect first: a failing send may end its connection and change the members.
  std::vector<std::uint64_t> targets;
  for (const auto& [id, m] : members_)
    if (id != except && m.joined && m.room == room) targets.push_back(id);
  for (auto id : targets) sockets_.send(id, text);
}

void MeetingRelay::on_text(std::uint64_t id, const std::string& text) {
  auto it = members_.find(id);
  if (it == members_.end()) return;
  const Json frame = parse_json(text).value;
  if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) return;
  const std::string type = frame["type"];
  Member& me = it->second;

  if (type == "join" && !me.joined) {
    if (participants(me.room) >= kMaxMeetingParticipants) {
      sockets_.send(id, Json{{"type", "full"}, {"limit", kMaxMeetingParticipants}}.dump());
      sockets_.close(id, SOUP_WEBSOCKET_CLOSE_NORMAL, "The meeting is full.");
      return;
    }
    const Json& name = frame.contains("name") ? frame["name"] : Json();
    me.name = name.is_string() ? name.get<std::string>().substr(0, kMaxDisplayName) : std::string();
    Json peers = Json::array();
    // peers is built before me.joined is set, so the welcome frame lists everyone else in the room
    // but not the newcomer.
    for (const auto& [other, m] : members_)
      if (m.joined && m.room == me.room) peers.push_back({{"id", other}, {"name", m.name}});
    me.joined = true;
    sockets_.send(id, Json{{"type", "welcome"}, {"id", id}, {"peers", peers}, {"limit", kMaxMeetingParticipants}}.dump());
    to_room(me.room, id, Json{{"type", "joined"}, {"id", id}, {"name", me.name}}.dump());
    return;
  }
  if (!me.joined) return;
  if (type == "signal" && frame.contains("to") && frame["to"].is_number_unsigned()) {
    const auto to = frame["to"].get<std::uint64_t>();
    auto target = members_.find(to);
    // Signals stay inside the room.
    if (to == id || target == members_.end() || !target->second.joined || target->second.room != me.room) return;
    sockets_.send(to, Json{{"type", "signal"}, {"from", id}, {"data", frame.value("data", Json())}}.dump());
    return;
  }
  if (type == "leave") {
    leave(id);
    sockets_.close(id, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }
}

void MeetingRelay::leave(std::uint64_t id) {
  auto it = members_.find(id);
  if (it == members_.end() || !it->second.joined) return;
  it->second.joined = false;
  to_room(it->second.room, id, Json{{"type", "left"}, {"id", id}}.dump());
}

// leave runs before erase so that the member entry still supplies the room when the departure is
// broadcast.
void MeetingRelay::on_close(std::uint64_t id) {
  leave(id);
  members_.erase(id);
}

}  // namespace qs
