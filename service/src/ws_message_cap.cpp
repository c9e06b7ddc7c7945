/*
 * Caps the size of incoming WebSocket messages by watching the raw frames before libsoup parses
 * them. FrameMeter walks the byte stream as a state machine: it gathers each frame header byte by
 * byte, skips the payload by count, and adds data frame lengths into the current message. It
 * refuses as soon as a message would exceed max_. A GConverter type copies input to output
 * unchanged while feeding a FrameMeter. cap_websocket_messages places it under the input side of a
 * transport, so an oversized message surfaces as a read error.
 */
#include "ws_message_cap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qs {

bool FrameMeter::feed(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (payload_left_ > 0) {
      // Payload bytes are counted, not kept. A frame split across reads resumes here with the
      // payload_left_ left by the last call.
      const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, n));
      payload_left_ -= skip;
      data += skip;
      n -= skip;
      continue;
    }
    // Header bytes are gathered one at a time until header_done. A header is at most 2 + 8 + 4 =
    // 14 bytes.
    header_[header_len_++] = *data++;
    --n;
    if (!header_done()) continue;
    const std::uint8_t opcode = header_[0] & 0x0f;
    const std::uint8_t short_len = header_[1] & 0x7f;
    std::uint64_t len = short_len;
    if (short_len >= 126) {
      const std::size_t bytes = short_len == 126 ? 2 : 8;
      len = 0;
      // Extended lengths are big-endian. A short length of 126 reads 2 bytes (for example, 0x01
      // 0x00 gives 256), and 127 reads 8 bytes.
      for (std::size_t i = 0; i < bytes; ++i) len = (len << 8) | header_[2 + i];
    }
    header_len_ = 0;
    payload_left_ = len;
    if (opcode & 0x08) continue;          // control frames are small and never part of a message
    // Continuation frames add to message_bytes_. For example, with max 1000, a 600-byte text frame
    // followed by a 500-byte continuation fails at the second header.
    if (opcode != 0) message_bytes_ = 0;  // a new text or binary message; 0 continues the current one
    // len > max_ is tested first, so a huge 64-bit length cannot wrap the sum.
    if (len > max_ || message_bytes_ + len > max_) return false;
    message_bytes_ += len;
  }
  return true;
}

// True once header_ holds a whole frame header: two bytes, the extended length, the mask key.
bool FrameMeter::header_done() {
  if (header_len_ < 2) return false;
  const std::uint8_t short_len = header_[1] & 0x7f;
  // For example, a masked frame with short length 126 needs 2 + 2 + 4 = 8 header bytes.
  const std::size_t length_bytes = short_len == 126 ? 2 : short_len == 127 ? 8 : 0;
  const std::size_t mask_bytes = (header_[1] & 0x80) ? 4 : 0;
  return header_len_ == 2 + length_bytes + mask_bytes;
}

namespace {

// A GConverter that copies bytes and feeds them to a FrameMeter.
struct QsMessageCap {
  GObject parent_instance;
  FrameMeter meter;
};
struct QsMessageCapClass {
  GObjectClass parent_class;
};

void qs_message_cap_converter_init(GConverterIface* iface);
G_DEFINE_TYPE_WITH_CODE(QsMessageCap, qs_message_cap, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_CONVERTER, qs_message_cap_converter_init))

void qs_message_cap_init(QsMessageCap* self) { new (&self->meter) FrameMeter(); }
void qs_message_cap_class_init(QsMessageCapClass*) {}

GConverterResult qs_message_cap_convert(GConverter* converter, const void* inbuf, gsize inbuf_size, void* outbuf,
                                        gsize outbuf_size, GConverterFlags flags, gsize* bytes_read,
                                        gsize* bytes_written, GError** error) {
  auto* self = reinterpret_cast<QsMessageCap*>(converter);
  *bytes_read = *bytes_written = 0;
  // Empty input finishes or flushes the stream, or otherwise asks for more with PARTIAL_INPUT.
  if (inbuf_size == 0) {
    if (flags & G_CONVERTER_INPUT_AT_END) return G_CONVERTER_FINISHED;
    if (flags & G_CONVERTER_FLUSH) return G_CONVERTER_FLUSHED;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "Need more input");
    return G_CONVERTER_ERROR;
  }
  if (outbuf_size == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "No room for output");
    return G_CONVERTER_ERROR;
  }
  // Only the bytes that fit in outbuf are metered and copied, so each byte passes through feed
  // exactly once.
  const gsize n = std::min(inbuf_size, outbuf_size);
  if (!self->meter.feed(static_cast<const std::uint8_t*>(inbuf), n)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE,
                "A WebSocket message is larger than %" G_GUINT64_FORMAT " bytes", self->meter.max());
    return G_CONVERTER_ERROR;
  }
  std::memcpy(outbuf, inbuf, n);
  *bytes_read = *bytes_written = n;
  // FINISHED or FLUSHED is returned only when the whole input was consumed. Otherwise the stream
  // calls again with the rest.
  if (n == inbuf_size && (flags & G_CONVERTER_INPUT_AT_END)) return G_CONVERTER_FINISHED;
  if (n == inbuf_size && (flags & G_CONVERTER_FLUSH)) return G_CONVERTER_FLUSHED;
  return G_CONVERTER_CONVERTED;
}

void qs_message_cap_reset(GConverter* converter) {
  auto* self = reinterpret_cast<QsMessageCap*>(converter);
  // Reset starts again at a frame boundary with the same cap.
  self->meter = FrameMeter(self->meter.max());
}

void qs_message_cap_converter_init(GConverterIface* iface) {
  iface->convert = qs_message_cap_convert;
  iface->reset = qs_message_cap_reset;
}

}  // namespace

GObjectPtr<GIOStream> cap_websocket_messages(GIOStream* base, std::uint64_t max_message_bytes) {
  g_autoptr(GObject) cap = G_OBJECT(g_object_new(qs_message_cap_get_type(), nullptr));
  // Replaces the meter placed by qs_message_cap_init with one that holds the cap.
  reinterpret_cast<QsMessageCap*>(cap)->meter = FrameMeter(max_message_bytes);
  g_autoptr(GInputStream) input =
      g_converter_input_stream_new(g_io_stream_get_input_stream(base), G_CONVERTER(cap));
  // Only input passes through the converter; output goes straight to the base output stream.
  GObjectPtr<GIOStream> capped(g_simple_io_stream_new(input, g_io_stream_get_output_stream(base)));
  // A GIOStream closes when it is disposed; the transport must live as long as its wrapper.
  g_object_set_data_full(G_OBJECT(capped.get()), "qs-transport", g_object_ref(base), g_object_unref);
  return capped;
}

}  // namespace qs
