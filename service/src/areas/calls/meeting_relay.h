// The meeting host's signalling: the meeting pages of one room find each other and exchange their WebRTC
// offers, answers and ICE candidates over a WebSocket at "/meet/signal/<room>/". The media flows between the
// pages directly (a full mesh), so a room holds at most kMaxMeetingParticipants.
//
// Page to relay: {"type":"join","name"} first, then {"type":"signal","to",data} and {"type":"leave"}.
// Relay to page: {"type":"welcome","id","peers":[{id,name}],"limit"} or {"type":"full","limit"} (then the
// socket closes), {"type":"joined","id","name"}, {"type":"signal","from",data}, {"type":"left","id"}.
#pragma once

#include "socket_set.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qs {

// Every participant sends its media to every other one; beyond this many the uplink of each page carries too
// many streams.
inline constexpr std::size_t kMaxMeetingParticipants = 7;

// Room names end up in addresses: letters, digits, "_", "-" and "." only, at most 128 characters.
bool valid_room_name(const std::string& room);
// "/meet/signal/<room>/" → room, or "" when the path names no valid room.
std::string meeting_room_from_path(const std::string& path);

class MeetingRelay {
 public:
  MeetingRelay();
  void set_keepalive_interval(unsigned seconds) { sockets_.set_keepalive_interval(seconds); }
  void accept(SoupWebsocketConnection* conn, GIOStream* transport, const std::string& room);
  // Pages that have joined the room.
  std::size_t participants(const std::string& room) const;

 private:
  struct Member {
    std::string room;
    std::string name;
    bool joined = false;
  };
  void on_text(std::uint64_t id, const std::string& text);
  void on_close(std::uint64_t id);
  void leave(std::uint64_t id);
  void to_room(const std::string& room, std::uint64_t except, const std::string& text);

  SocketSet sockets_;
  std::map<std::uint64_t, Member> members_;
};

}  // namespace qs
