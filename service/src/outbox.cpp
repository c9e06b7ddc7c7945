/*
 * Prints each one-time code on standard output and, only when keep_ is set, also keeps it for
 * entries().
 */
#include "outbox.h"

#include "tokens.h"

#include <cstdio>

namespace qs {

void Outbox::deliver(const std::string& to, const std::string& code, const std::string& purpose) {
  std::printf("outbox: %s code for %s: %s\n", purpose.c_str(), to.c_str(), code.c_str());
  std::fflush(stdout);
  if (!keep_) return;
  // Holds at most kKept entries: the 201st push drops the oldest.
  entries_.push_back({{"to", to}, {"code", code}, {"purpose", purpose}, {"sent_at", now_seconds()}});
  while (entries_.size() > kKept) entries_.pop_front();
}

nlohmann::json Outbox::entries() const {
  auto out = nlohmann::json::array();
  for (const auto& e : entries_) out.push_back(e);
  return out;
}

}  // namespace qs
