// RegistryStore: the small value type through which the game reaches one registry key.
//
// A store is a root and a key path; it holds no open key between calls. Every operation opens
// (or creates) the key, does one thing and lets it go. All operations report success as a truth
// value; a failed read leaves the caller's variable as it was. Reads check the stored type.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/WString.h"
#include "platform/Registry.h"

class RegistryStore {
public:
    // Longest text the fixed-buffer ReadString takes (its buffer is 2048 bytes with a zero end).
    static constexpr uint32_t kFixedStringLength = 1023;
    // Longest text ReadString with a length will allocate for, whatever length it is given.
    static constexpr uint32_t kMaxStringLength = 1024 * 1024;

    // HKEY_CURRENT_USER with an empty path.
    RegistryStore();
    RegistryStore(Registry::RootKey root, const WString& path);

    // Points the store at the game key: HKEY_CURRENT_USER and string table entry 1.
    bool OpenGameKey();

    // Reads a REG_DWORD of 4 bytes into `value`; unchanged on any failure.
    bool ReadDword(const WString& name, uint32_t& value) const;
    bool ReadDword(const WString& name, int32_t& value) const;
    // Writes a REG_DWORD, creating the key and its missing parents.
    bool WriteDword(const WString& name, uint32_t value) const;
    // The read-or-write-default idiom: the stored value, or `defaultValue` written and returned.
    uint32_t ReadDwordOrDefault(const WString& name, uint32_t defaultValue) const;

    // Reads a REG_SZ of at most 1023 characters (text ends at the first zero character); a
    // longer value, or any failure, leaves `value` unchanged and gives false.
    bool ReadString(const WString& name, WString& value) const;
    // As above for a value of at most `length` characters. The buffer is sized from the stored
    // value, so an overstated length never allocates more; a length over kMaxStringLength fails.
    bool ReadString(const WString& name, WString& value, uint32_t length) const;
    // Writes a REG_SZ of 2 bytes per character, without a terminator (empty text: size 0).
    bool WriteString(const WString& name, const WString& value) const;

    // Reads a REG_BINARY of at most `maxBytes` bytes; a longer value, or any failure, leaves
    // `value` unchanged and gives false.
    bool ReadBinary(const WString& name, std::vector<uint8_t>& value, uint32_t maxBytes) const;
    // Writes a REG_BINARY, creating the key and its missing parents.
    bool WriteBinary(const WString& name, std::span<const uint8_t> value) const;
    // Deletes the value; true when it is gone (or never was).
    bool DeleteValue(const WString& name) const;

    // Name of the subkey at `index`; false past the last one or when the key is missing.
    bool EnumSubkey(int32_t index, WString& name) const;
    // Deletes the key and everything below it, all or nothing; true when the key itself went.
    bool DeleteTree() const;

    // A store for the subkey `name`: path + "\" + name.
    RegistryStore Child(const WString& name) const;

    Registry::RootKey Root() const { return m_root; }
    const WString& Path() const { return m_path; }

private:
    Registry::RootKey m_root;
    WString m_path;
};
