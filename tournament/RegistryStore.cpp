// RegistryStore: one registry key reached by root and path, opened afresh for every operation.
#include "tournament/RegistryStore.h"

#include <vector>

#include "platform/StringTable.h"

namespace {

// The buffer of the fixed-size ReadString, in characters (2048 bytes).
constexpr uint32_t kFixedBufferChars = 1024;

// The text of a REG_SZ buffer: it ends at the first zero character.
WString TextOf(const char16_t* buffer, size_t chars) {
    // The bound keeps the scan inside the buffer when it holds no zero; a stored "ab", zero, "cd"
    // gives "ab".
    size_t length = 0;
    while (length < chars && buffer[length] != 0) ++length;
    return WString(buffer, length);
}

}  // namespace

// DeleteTree refuses a store in this state, because its path is still empty.
RegistryStore::RegistryStore() : m_root(Registry::kCurrentUser) {}

RegistryStore::RegistryStore(Registry::RootKey root, const WString& path) : m_root(root), m_path(path) {}

// Only root and path change here and no key is opened: true means that the string table gave a
// text, not that the key exists.
bool RegistryStore::OpenGameKey() {
    m_root = Registry::kCurrentUser;
    m_path = LoadText(StringIds::kRegistryPath);
    return !m_path.IsEmpty();
}

bool RegistryStore::ReadDword(const WString& name, uint32_t& value) const {
    Registry::Key key;
    if (Registry::OpenKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    uint32_t type = 0;
    uint32_t data = 0;
    // Goes in as the room in `data` and comes back as the stored length, so a REG_DWORD of 2 bytes
    // is refused below and `value` stays untouched.
    uint32_t size = sizeof data;
    if (Registry::QueryValue(key, name.View(), &type, &data, &size) != Registry::kOk) return false;
    if (type != Registry::kRegDword || size != sizeof data) return false;
    value = data;
    return true;
}

bool RegistryStore::ReadDword(const WString& name, int32_t& value) const {
    uint32_t data = 0;
    if (!ReadDword(name, data)) return false;
    // The same 32 bits taken as signed: a stored 0xFFFFFFFF gives -1.
    value = static_cast<int32_t>(data);
    return true;
}

bool RegistryStore::WriteDword(const WString& name, uint32_t value) const {
    Registry::Key key;
    if (Registry::CreateKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    return Registry::SetValue(key, name.View(), Registry::kRegDword, &value, sizeof value) == Registry::kOk;
}

uint32_t RegistryStore::ReadDwordOrDefault(const WString& name, uint32_t defaultValue) const {
    // ReadDword leaves this alone when it fails, so the default set here is returned even if
    // writing it fails too. A stored value of another type or size also counts as a failed read
    // and is written over.
    uint32_t value = defaultValue;
    if (!ReadDword(name, value)) WriteDword(name, defaultValue);
    return value;
}

bool RegistryStore::ReadString(const WString& name, WString& value) const {
    Registry::Key key;
    if (Registry::OpenKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    // Zero-filled because WriteString stores no terminator: the part the value does not reach ends
    // the text.
    char16_t buffer[kFixedBufferChars] = {};
    uint32_t type = 0;
    uint32_t size = sizeof buffer;
    if (Registry::QueryValue(key, name.View(), &type, buffer, &size) != Registry::kOk) return false;
    // A value that fills the buffer leaves no zero to end it: only 1023 characters are taken.
    if (type != Registry::kRegSz || size > (kFixedBufferChars - 1) * sizeof(char16_t)) return false;
    value = TextOf(buffer, kFixedBufferChars);
    return true;
}

bool RegistryStore::ReadString(const WString& name, WString& value, uint32_t length) const {
    // ScoreTable::Load passes the stored SCORE_LOG_LEN as `length`, so an absurd number from the
    // registry ends here, before the key is opened.
    if (length > kMaxStringLength) return false;
    Registry::Key key;
    if (Registry::OpenKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    // The stored size decides the buffer, so a length that overstates it allocates nothing more.
    uint32_t type = 0;
    uint32_t size = 0;
    if (Registry::QueryValue(key, name.View(), &type, nullptr, &size) != Registry::kOk) return false;
    // `length` counts characters and `size` bytes: a length of 5 allows 10 bytes, and a stored 12
    // fails before any buffer is allocated.
    if (type != Registry::kRegSz || size > length * sizeof(char16_t)) return false;
    // One character more than stored stays zero and ends the text: 10 bytes give 6 characters. The
    // extra one also takes up an odd byte count, as 11 bytes still fit in 12.
    std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
    uint32_t room = static_cast<uint32_t>(buffer.size() * sizeof(char16_t));
    if (Registry::QueryValue(key, name.View(), &type, buffer.data(), &room) != Registry::kOk) return false;
    // The value may have changed between the two queries, so type and size are checked again,
    // against `length` and not against the slightly larger buffer.
    if (type != Registry::kRegSz || room > length * sizeof(char16_t)) return false;
    value = TextOf(buffer.data(), buffer.size());
    return true;
}

bool RegistryStore::WriteString(const WString& name, const WString& value) const {
    Registry::Key key;
    if (Registry::CreateKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    // Bytes, not characters: "abc" is stored as 6.
    uint32_t size = static_cast<uint32_t>(value.Length() * sizeof(char16_t));
    return Registry::SetValue(key, name.View(), Registry::kRegSz, value.c_str(), size) == Registry::kOk;
}

bool RegistryStore::ReadBinary(const WString& name, std::vector<uint8_t>& value, uint32_t maxBytes) const {
    Registry::Key key;
    if (Registry::OpenKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    uint32_t type = 0;
    uint32_t size = 0;
    // The size first (kMoreData), so that the buffer is sized from the stored value.
    const Registry::Result probe = Registry::QueryValue(key, name.View(), &type, nullptr, &size);
    if ((probe != Registry::kOk && probe != Registry::kMoreData) || type != Registry::kRegBinary ||
        size > maxBytes)
        return false;
    std::vector<uint8_t> data(size);
    // `size` still holds the probed length and now serves as the room in `data`. A value whose
    // length changed in between no longer matches data.size() and fails.
    if (Registry::QueryValue(key, name.View(), &type, data.data(), &size) != Registry::kOk ||
        type != Registry::kRegBinary || size != data.size())
        return false;
    // Handed over only after the last check, so the caller's bytes survive every failure above.
    value = std::move(data);
    return true;
}

bool RegistryStore::WriteBinary(const WString& name, std::span<const uint8_t> value) const {
    Registry::Key key;
    if (Registry::CreateKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    return Registry::SetValue(key, name.View(), Registry::kRegBinary, value.data(),
                              static_cast<uint32_t>(value.size())) == Registry::kOk;
}

bool RegistryStore::DeleteValue(const WString& name) const {
    Registry::Key key;
    if (Registry::OpenKey(m_root, m_path.View(), &key) != Registry::kOk) return true;
    const Registry::Result result = Registry::DeleteValue(key, name.View());
    // A value that was not there counts as deleted: ScoreTable::Save relies on this when it clears
    // REPLAY at a place that may have none.
    return result == Registry::kOk || result == Registry::kNotFound;
}

bool RegistryStore::EnumSubkey(int32_t index, WString& name) const {
    // The cast below would turn -1 into 4294967295. Callers count up from 0 until the result is
    // false.
    if (index < 0) return false;
    Registry::Key key;
    if (Registry::OpenKey(m_root, m_path.View(), &key) != Registry::kOk) return false;
    std::u16string found;
    if (Registry::EnumKey(key, static_cast<uint32_t>(index), &found) != Registry::kOk) return false;
    name = WString(found);
    return true;
}

bool RegistryStore::DeleteTree() const {
    // The root is never a tree to delete: an empty path would otherwise wipe the whole hive.
    if (m_path.IsEmpty()) return false;
    // One transaction for the whole tree: a stop part-way never leaves half a tournament.
    return Registry::DeleteTree(m_root, m_path.View()) == Registry::kOk;
}

// Builds the path only and touches no key; the first write through the new store creates it. Path
// "A" and name "3" give "A\3".
RegistryStore RegistryStore::Child(const WString& name) const {
    return RegistryStore(m_root, m_path + WString(u"\\") + name);
}
