// libsoup limits the size of single WebSocket frames only; a message sent as many small fragments grows
// without bound in its buffer. This stream carries a client's bytes to the WebSocket connection unchanged,
// follows the frame headers, and fails the read once one message (all its fragments) passes a cap.
#pragma once

#include "gobject_ptr.h"

#include <gio/gio.h>

#include <cstdint>

namespace qs {

// Follows client-to-server frame headers and counts each data message's payload.
class FrameMeter {
 public:
  explicit FrameMeter(std::uint64_t max_message_bytes = 0) : max_(max_message_bytes) {}
  // Takes the next `n` bytes of the stream; false once a message is larger than the cap.
  bool feed(const std::uint8_t* data, std::size_t n);
  std::uint64_t max() const { return max_; }

 private:
  bool header_done();

  std::uint64_t max_;
  std::uint8_t header_[14] = {};
  std::size_t header_len_ = 0;
  std::uint64_t payload_left_ = 0;
  std::uint64_t message_bytes_ = 0;
};

// A stream that reads from `base` through a FrameMeter and writes to `base` directly.
GObjectPtr<GIOStream> cap_websocket_messages(GIOStream* base, std::uint64_t max_message_bytes);

}  // namespace qs
