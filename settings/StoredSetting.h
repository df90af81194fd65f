// StoredSetting: one option the game keeps as a REG_DWORD under its game key, with the value it
// takes when missing and the range a stored value is held to.
#pragma once

#include <cstdint>

struct StoredSetting {
    const char16_t* name;   // the registry value's name
    uint32_t defaultValue;  // written and used when the value is missing or unreadable
    uint32_t minimum;       // a stored value below counts as this
    uint32_t maximum;       // a stored value above (a damaged hive) counts as this
};
