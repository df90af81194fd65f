// ReplayRecords: the tags of the records in a replay body (docs/replay-format.md), shared by the
// writer and the reader.
//
// A record is a tag byte and its numbers. 0x00..0x7F: the next frame, its tick that many ms
// after the last (the usual pace fits one byte); kFrame: the next frame with its tick step as a
// zig-zag varint (a step outside 0..127); kLocalTime: the frame's local time moved by a zig-zag
// step (never 0), right after its frame's tag; kFirstInput + kind - 1: an input of that kind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ReplayRecords {

constexpr int32_t kLastShortFrame = 0x7F;
constexpr uint8_t kFrame = 0x80;
constexpr uint8_t kLocalTime = 0x81;
constexpr uint8_t kFirstInput = 0x82;  // ReplayInputKind::kDown; kWheel is 0x88
// The body's header at its longest: five numbers, the settings' count and 16 settings.
constexpr size_t kMaxHeaderBytes = 1024;

}  // namespace ReplayRecords
