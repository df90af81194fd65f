// ReplayBytes: the numbers of the replay body: LEB128 varints (seven bits a byte, lowest group
// first) and zig-zag for signed values, written into a byte buffer and read back with bounds.
//
// Every number fits 32 bits, so a varint is at most 5 bytes; the reader refuses a longer one, a
// value past 32 bits and an over-long spelling (a last byte of 0 after the first), so that each
// number has one spelling. Depends on the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ReplayBytes {

constexpr size_t kMaxVarintBytes = 5;

constexpr uint32_t ZigZag(int32_t value) {
    return (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
}
constexpr int32_t UnZigZag(uint32_t value) {
    return static_cast<int32_t>((value >> 1) ^ (0u - (value & 1)));
}

// Appends a varint. The caller has made room (kMaxVarintBytes) when it must not allocate.
inline void AppendVarint(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

inline void AppendSigned(std::vector<uint8_t>& out, int32_t value) {
    AppendVarint(out, ZigZag(value));
}

// Reads numbers from a span; a failed read leaves the offset where it was.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Offset() const { return m_offset; }
    size_t Left() const { return m_size - m_offset; }
    bool AtEnd() const { return m_offset == m_size; }

    bool Peek(uint8_t* value) const {
        if (m_offset >= m_size) return false;
        *value = m_data[m_offset];
        return true;
    }

    bool Byte(uint8_t* value) {
        if (m_offset >= m_size) return false;
        *value = m_data[m_offset++];
        return true;
    }

    enum class Status { kOk, kEnded, kTooLong, kOverLong };

    // One varint; on failure the offset stays at the number's first byte.
    Status Varint(uint32_t* value) {
        uint32_t result = 0;
        for (size_t i = 0; i < kMaxVarintBytes; ++i) {
            if (m_offset + i >= m_size) return Status::kEnded;
            const uint8_t byte = m_data[m_offset + i];
            // The fifth byte holds the top four bits only.
            if (i == kMaxVarintBytes - 1 && byte > 0x0F) return Status::kTooLong;
            result |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
            if (byte < 0x80) {
                if (i > 0 && byte == 0) return Status::kOverLong;
                m_offset += i + 1;
                *value = result;
                return Status::kOk;
            }
        }
        return Status::kTooLong;
    }

    Status Signed(int32_t* value) {
        uint32_t raw = 0;
        const Status status = Varint(&raw);
        if (status == Status::kOk) *value = UnZigZag(raw);
        return status;
    }

    // Skips `count` bytes and points at them; false when fewer are left.
    bool Take(size_t count, const uint8_t** bytes) {
        if (count > Left()) return false;
        *bytes = m_data + m_offset;
        m_offset += count;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

}  // namespace ReplayBytes
