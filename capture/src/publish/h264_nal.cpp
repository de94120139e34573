/*
 * Decides whether an encoded H.264 packet can be dropped without harming any other picture. It
 * walks the packet's NAL unit headers in either the Annex B or the 4-byte length-prefixed layout
 * and checks each slice's reference bits.
 */
#include "publish/h264_nal.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int nal_slice = 1;
constexpr int nal_idr_slice = 5;

bool is_slice(std::uint8_t header) {
  const int type = header & 0x1f;
  return type == nal_slice || type == nal_idr_slice;
}

// Bits 5 and 6 of the header are nal_ref_idc; any nonzero value means other pictures may refer to
// this one.
bool is_reference(std::uint8_t header) { return ((header >> 5) & 3) != 0; }

// Calls `visit(header)` with the first byte of every NAL unit; false when
// the packet is neither layout.
template <class Visit>
bool for_each_nal(const std::uint8_t* data, std::size_t size, Visit visit) {
  // Annex B is recognised by a leading 00 00 01 or 00 00 00 01; anything else is read as
  // length-prefixed.
  const bool annex_b = size >= 3 && data[0] == 0 && data[1] == 0 &&
                       (data[2] == 1 || (size >= 4 && data[2] == 0 && data[3] == 1));
  if (annex_b) {
    for (std::size_t i = 0; i + 3 <= size; ++i) {
      // A 4-byte start code is matched at its last three bytes; skipping two more after a match
      // steps past the code.
      if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
      if (i + 3 < size) visit(data[i + 3]);
      i += 2;
    }
    return true;
  }
  for (std::size_t at = 0; at + 4 < size;) {
    const std::size_t length = (std::size_t{data[at]} << 24) | (std::size_t{data[at + 1]} << 16) |
                               (std::size_t{data[at + 2]} << 8) | data[at + 3];
    // Lengths are big-endian; a zero length or one running past the end rejects the packet as
    // neither layout.
    if (length == 0 || length > size - at - 4) return false;
    visit(data[at + 4]);
    at += 4 + length;
  }
  return true;
}

}  // namespace

bool is_disposable_picture(const AVPacket& packet) {
  // Key frames, empty packets and packets without data are never disposable.
  if (!packet.data || packet.size <= 0 || (packet.flags & AV_PKT_FLAG_KEY)) return false;
  bool slices = false;
  bool referenced = false;
  const bool parsed = for_each_nal(packet.data, static_cast<std::size_t>(packet.size), [&](std::uint8_t header) {
    if (!is_slice(header)) return;
    slices = true;
    referenced = referenced || is_reference(header);
  });
  // Packets that do not parse, and those holding no slice (parameter sets alone), are kept.
  return parsed && slices && !referenced;
}
