/*
 * Tracks which external id each push socket is logged in as, and fans notifications out to those
 * sockets. The SocketSet hands each text frame to on_text and each closed connection to the erase
 * callback, so a closed page drops out of logged_in_. send builds one record, keeps it in a
 * bounded history when asked, and writes it to every connection logged in under the id.
 */
#include "areas/push/push_relay.h"

namespace qs {

namespace {
// Login ids longer than this are ignored.
constexpr std::size_t kMaxExternalId = 150;
}  // namespace

PushRelay::PushRelay(bool keep_for_dev)
    : sockets_([this](std::uint64_t id, const std::string& text) { on_text(id, text); },
               [this](std::uint64_t id) { logged_in_.erase(id); }),
      keep_(keep_for_dev) {}

void PushRelay::accept(SoupWebsocketConnection* conn, GIOStream* transport) {
  // A new connection is registered with an empty id; on_text drops frames from connections that
  // are not in the map.
  logged_in_[sockets_.accept(conn, transport)] = "";
}

void PushRelay::on_text(std::uint64_t id, const std::string& text) {
  auto it = logged_in_.find(id);
  if (it == logged_in_.end()) return;
  const Json frame = parse_json(text).value;
  if (!frame.is_object()) return;
  const std::string type = frame.value("type", "");
  if (type == "logout") {
    it->second.clear();
    return;
  }
  if (type != "login") return;
  const Json& external_id = frame.contains("external_id") ? frame["external_id"] : Json();
  // An empty or over-long id is ignored without a reply; a valid login replaces any earlier id of
  // the connection.
  if (!external_id.is_string() || external_id.get<std::string>().empty() ||
      external_id.get<std::string>().size() > kMaxExternalId)
    return;
  it->second = external_id.get<std::string>();
  sockets_.send(id, Json{{"type", "subscribed"}, {"external_id", it->second}}.dump());
}

int PushRelay::send(const std::string& external_id, const PushNotification& notification) {
  Json buttons = Json::array();
  for (const auto& b : notification.buttons) buttons.push_back({{"id", b.id}, {"text", b.text}});
  // Ids count up from 1 for each notification sent, whether or not any page receives it.
  const Json record = {{"id", next_notification_id_++}, {"title", notification.title},
                       {"body", notification.body},     {"data", notification.data},
                       {"buttons", buttons}};
  if (keep_) {
    kept_.push_back({{"external_id", external_id}, {"notification", record}});
    // The history is capped at kKept (200): the 201st push drops the oldest one.
    if (kept_.size() > kKept) kept_.pop_front();
  }
  const std::string text = Json{{"type", "notification"}, {"notification", record}}.dump();
  std::vector<std::uint64_t> targets;
  for (const auto& [id, who] : logged_in_)
    if (who == external_id) targets.push_back(id);
  int sent = 0;
  // Several pages, such as two tabs, may share an id; the count covers only the sends the socket
  // set reports as done.
  for (auto id : targets) sent += sockets_.send(id, text) ? 1 : 0;
  return sent;
}

Json PushRelay::kept() const {
  Json list = Json::array();
  for (const auto& k : kept_) list.push_back(k);
  return list;
}

}  // namespace qs
