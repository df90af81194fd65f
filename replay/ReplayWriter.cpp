// ReplayWriter: records a game into the replay body's record form (docs/replay-format.md).
#include "replay/ReplayWriter.h"

#include <algorithm>
#include <cassert>

#include "replay/ReplayBytes.h"
#include "replay/ReplayRecords.h"

namespace {

// The longest record: a tag, a read step of 3 bytes and three numbers of 5.
constexpr size_t kMaxRecordBytes = 1 + 3 + 3 * ReplayBytes::kMaxVarintBytes;

}  // namespace

ReplayWriter::ReplayWriter(ReplayHeader header, size_t reserveBytes)
    : m_header(std::move(header)), m_tick(m_header.startTick), m_localTime(m_header.startLocalTime) {
    // HeaderFits demands name order at encoding. Sorting does not remove repeated names; Encode
    // refuses those.
    std::sort(m_header.settings.begin(), m_header.settings.end(),
              [](const ReplaySetting& a, const ReplaySetting& b) { return a.name < b.name; });
    m_records.reserve(std::max(reserveBytes, kMaxRecordBytes));
}

// Every record asks here first. Once the limit is hit the flag stays set and nothing more is
// appended, so the recording ends at a whole record. The limit leaves kMaxHeaderBytes free for the
// header that Encode puts in front.
bool ReplayWriter::Room(size_t bytes) {
    if (m_overflowed) return false;
    if (m_records.size() + bytes > kReplayMaxBodyBytes - ReplayRecords::kMaxHeaderBytes) {
        m_overflowed = true;
        return false;
    }
    if (m_records.size() + bytes > m_records.capacity()) {
        m_records.reserve(std::min(2 * m_records.capacity(), kReplayMaxBodyBytes));
    }
    return true;
}

void ReplayWriter::ReserveAhead(size_t bytes) {
    // The subtraction form cannot wrap for a huge `bytes`, and Room keeps the records below the
    // limit, so it does not go under zero.
    const size_t wanted =
        bytes >= kReplayMaxBodyBytes - m_records.size() ? kReplayMaxBodyBytes : m_records.size() + bytes;
    if (wanted > m_records.capacity()) m_records.reserve(std::max(wanted, 2 * m_records.capacity()));
}

void ReplayWriter::BeginFrame(int32_t tick, int32_t localTime) {
    if (m_frames >= kReplayMaxFrames) m_overflowed = true;
    // Room for both the frame's record and a local time record, so the pair is never split.
    if (!Room(2 * kMaxRecordBytes)) return;
    // Ticks wrap: the step is taken in unsigned arithmetic.
    const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(tick) - static_cast<uint32_t>(m_tick));
    // A step of 16 is the single byte 10 (hex); 128 becomes 80 80 02, the tag and the varint of
    // zig-zag 256; -1 becomes 80 01.
    if (step >= 0 && step <= ReplayRecords::kLastShortFrame) {
        m_records.push_back(static_cast<uint8_t>(step));
    } else {
        m_records.push_back(ReplayRecords::kFrame);
        ReplayBytes::AppendSigned(m_records, step);
    }
    if (localTime != m_localTime) {
        m_records.push_back(ReplayRecords::kLocalTime);
        ReplayBytes::AppendSigned(m_records, static_cast<int32_t>(static_cast<uint32_t>(localTime) -
                                                                  static_cast<uint32_t>(m_localTime)));
    }
    // The next steps are measured from these, so they change only once the frame is written.
    m_tick = tick;
    m_localTime = localTime;
    m_lastAt = 0;
    ++m_frames;
}

void ReplayWriter::AddInput(const ReplayInput& input) {
    const auto kind = static_cast<uint8_t>(input.kind);
    assert(kind >= kReplayFirstInputKind && kind <= kReplayLastInputKind &&
           "ReplayWriter: no such input kind");
    assert(input.at >= m_lastAt && "ReplayWriter: inputs of a frame come in the order of their reads");
    if (m_inputs >= kReplayMaxInputs) m_overflowed = true;
    if (!Room(kMaxRecordBytes)) return;
    m_records.push_back(static_cast<uint8_t>(ReplayRecords::kFirstInput + kind - kReplayFirstInputKind));
    ReplayBytes::AppendVarint(m_records, static_cast<uint32_t>(input.at - m_lastAt));
    // Relative to the frame's tick, which inputs do not move: an event queued 5 ms before the
    // frame's tick has step -5, one byte of zig-zag 9.
    ReplayBytes::AppendSigned(
        m_records, static_cast<int32_t>(static_cast<uint32_t>(input.tick) - static_cast<uint32_t>(m_tick)));
    ReplayBytes::AppendSigned(m_records, input.x);
    // The reader expects y for exactly the kinds IsPointerInput names, so both sides must share
    // that test.
    if (IsPointerInput(input.kind)) ReplayBytes::AppendSigned(m_records, input.y);
    m_lastAt = input.at;
    ++m_inputs;
}
