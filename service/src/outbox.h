// Delivery of one-time codes. There is no mail or SMS gateway: codes are printed on the console and,
// in development mode, kept for GET /dev/outbox/.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <string>

namespace qs {

class Outbox {
 public:
  explicit Outbox(bool keep_for_dev) : keep_(keep_for_dev) {}
  void deliver(const std::string& to, const std::string& code, const std::string& purpose);
  nlohmann::json entries() const;  // oldest first

 private:
  static constexpr std::size_t kKept = 200;
  bool keep_;
  std::deque<nlohmann::json> entries_;
};

}  // namespace qs
