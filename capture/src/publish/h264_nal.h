// What an encoded H.264 picture says of itself, read from its NAL units
// (Annex B start codes, as libx264 hands them out, or 4-byte lengths).
#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

// A picture no other picture refers to: every slice it holds has
// nal_ref_idc 0 (libx264's non-reference B-frames). Dropping one leaves
// every other picture decodable.
bool is_disposable_picture(const AVPacket& packet);
