// StoredSettings: the game key's options read (or written with their defaults) and stored.
#include "settings/StoredSettings.h"

#include <algorithm>

#include "platform/Registry.h"
#include "platform/StringTable.h"

namespace {

// The stored REG_DWORD of 4 bytes; false (and `value` unchanged) on any failure.
bool ReadDword(const WString& keyPath, const char16_t* name, uint32_t* value) {
    Registry::Key key;
    if (Registry::OpenKey(Registry::kCurrentUser, keyPath.View(), &key) != Registry::kOk) return false;
    uint32_t type = 0;
    uint32_t data = 0;
    uint32_t size = sizeof data;
    if (Registry::QueryValue(key, name, &type, &data, &size) != Registry::kOk) return false;
    if (type != Registry::kRegDword || size != sizeof data) return false;
    *value = data;
    return true;
}

// Writes a REG_DWORD, creating the key and its missing parents.
bool WriteDword(const WString& keyPath, const char16_t* name, uint32_t value) {
    Registry::Key key;
    if (Registry::CreateKey(Registry::kCurrentUser, keyPath.View(), &key) != Registry::kOk) return false;
    return Registry::SetValue(key, name, Registry::kRegDword, &value, sizeof value) == Registry::kOk;
}

uint32_t HeldToRange(const StoredSetting& setting, uint32_t value) {
    return std::clamp(value, setting.minimum, setting.maximum);
}

}  // namespace

StoredSettings::StoredSettings() : m_keyPath(LoadText(StringIds::kRegistryPath)) {}

uint32_t StoredSettings::Read(const StoredSetting& setting) const {
    uint32_t value = setting.defaultValue;
    if (!ReadDword(m_keyPath, setting.name, &value))
        WriteDword(m_keyPath, setting.name, setting.defaultValue);
    return HeldToRange(setting, value);
}

bool StoredSettings::Write(const StoredSetting& setting, uint32_t value) const {
    return WriteDword(m_keyPath, setting.name, HeldToRange(setting, value));
}
