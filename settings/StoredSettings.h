// StoredSettings: the table of the options kept under the game key, and the reads and writes of
// them that every screen goes through.
//
// A read is the read-or-write-default idiom: a missing value is written with its default at
// once. A stored value outside its range (written by hand or by a damaged hive) is held to the
// range, never written back; only the screen that owns the option stores it again.
#pragma once

#include <cstdint>

#include "base/WString.h"
#include "settings/StoredSetting.h"

class StoredSettings {
public:
    // Music and every sound effect on (1) or off (0).
    static constexpr StoredSetting kMusicOn{u"MUSIC_ONOFF", 1, 0, 1};
    // The volume, 0..100 (the kit's level is 2.55 times it).
    static constexpr StoredSetting kVolume{u"SOUND_VOLUME", 50, 0, 100};
    // Removed balls burst into pieces (1).
    static constexpr StoredSetting kBurstBalls{u"BURST_BALLS", 1, 0, 1};
    // Removed balls fade away in place (1).
    static constexpr StoredSetting kHidingBalls{u"HIDING_BALLS", 0, 0, 1};
    // The chosen tournament's id; 0 is the local table. The name's spelling is the stored one.
    static constexpr StoredSetting kCurrentTournament{u"CURRENT_TORNAMENT_ID", 0, 0, UINT32_MAX};

    // Every stored option, in the order the start screen reads them.
    static constexpr const StoredSetting* kAll[] = {&kMusicOn, &kVolume, &kBurstBalls, &kHidingBalls,
                                                    &kCurrentTournament};

    // The settings under the game key (HKEY_CURRENT_USER and string table entry 1).
    StoredSettings();

    // The stored value held to the setting's range; the default, written now, when it is missing.
    uint32_t Read(const StoredSetting& setting) const;
    // Read as a switch: any value but 0 is on.
    bool IsOn(const StoredSetting& setting) const { return Read(setting) != 0; }
    // Stores `value` held to the setting's range; false when the registry refused it.
    bool Write(const StoredSetting& setting, uint32_t value) const;

private:
    WString m_keyPath;
};
