// Throttling of one-time codes: how many codes go to one address or are requested by one client, and how
// many wrong codes are entered for one address, within a sliding window. Kept in memory: a restart forgets
// the counts, which only an operator can cause.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace qs {

// Timestamps of events per key within the last `window` seconds.
class EventWindow {
 public:
  explicit EventWindow(std::int64_t window) : window_(window) {}

  // Seconds until one more event for `key` stays within `limit`; 0 when it does now.
  std::int64_t wait_for(const std::string& key, int limit, std::int64_t now);
  void add(const std::string& key, std::int64_t now);
  std::size_t keys() const { return events_.size(); }

 private:
  void drop_expired(std::deque<std::int64_t>& times, std::int64_t now) const;
  void sweep(std::int64_t now);

  std::int64_t window_;
  std::map<std::string, std::deque<std::int64_t>> events_;
  std::size_t sweep_at_ = 1024;  // key count that triggers the next sweep of expired keys
};

struct CodeLimits {
  explicit CodeLimits(std::int64_t window)
      : sends_to_address(window), sends_by_client(window), failures_for_address(window) {}
  EventWindow sends_to_address;
  EventWindow sends_by_client;
  EventWindow failures_for_address;
};

}  // namespace qs
