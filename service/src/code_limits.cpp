/*
 * Keeps per-key timestamps in a sliding window. add records an event, and wait_for only reports
 * without recording. Keys whose deques empty out are erased by sweep, which add runs once the key
 * count reaches a threshold.
 */
#include "code_limits.h"

#include <algorithm>

namespace qs {

void EventWindow::drop_expired(std::deque<std::int64_t>& times, std::int64_t now) const {
  while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

std::int64_t EventWindow::wait_for(const std::string& key, int limit, std::int64_t now) {
  auto it = events_.find(key);
  if (it == events_.end()) return 0;
  auto& times = it->second;
  drop_expired(times, now);
  if (times.size() < static_cast<std::size_t>(limit)) return 0;
  // The oldest events must leave the window until one place is free.
  const std::int64_t frees_at = times[times.size() - static_cast<std::size_t>(limit)] + window_;
  return std::max<std::int64_t>(1, frees_at - now);
}

void EventWindow::add(const std::string& key, std::int64_t now) {
  auto& times = events_[key];
  drop_expired(times, now);
  times.push_back(now);
  if (events_.size() >= sweep_at_) sweep(now);
}

void EventWindow::sweep(std::int64_t now) {
  for (auto it = events_.begin(); it != events_.end();) {
    drop_expired(it->second, now);
    it = it->second.empty() ? events_.erase(it) : std::next(it);
  }
  sweep_at_ = std::max<std::size_t>(1024, events_.size() * 2);
}

}  // namespace qs
