// The push service's delivery side: pages of the push page script connect to "/push/sdk/socket/", log in
// with an external id (the user name) and receive the notifications sent to that id while connected.
//
// Page to relay: {"type":"login","app_id","external_id"}, {"type":"logout"}.
// Relay to page: {"type":"subscribed","external_id"}, {"type":"notification","notification":{id, title, body,
// data, buttons:[{id,text}]}}.
#pragma once

#include "http.h"
#include "socket_set.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace qs {

inline constexpr const char* kPushSocketPath = "/push/sdk/socket/";

struct PushButton {
  std::string id;
  std::string text;
};

struct PushNotification {
  std::string title;
  std::string body;
  Json data;  // what the click hands to the application
  std::vector<PushButton> buttons;
};

class PushRelay {
 public:
  // With `keep_for_dev` the notifications sent are kept for GET /dev/pushes/.
  explicit PushRelay(bool keep_for_dev);
  void set_keepalive_interval(unsigned seconds) { sockets_.set_keepalive_interval(seconds); }
  void accept(SoupWebsocketConnection* conn, GIOStream* transport);
  // Sends to every page logged in as `external_id`; yields how many got it.
  int send(const std::string& external_id, const PushNotification& notification);
  Json kept() const;  // oldest first

 private:
  void on_text(std::uint64_t id, const std::string& text);

  static constexpr std::size_t kKept = 200;
  SocketSet sockets_;
  std::map<std::uint64_t, std::string> logged_in_;  // connection → external id ("" before login)
  bool keep_;
  std::deque<Json> kept_;
  std::uint64_t next_notification_id_ = 1;
};

}  // namespace qs
