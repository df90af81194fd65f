// Tests of the stored settings: the defaults written for missing values, the ranges a damaged
// value is held to, and the writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/RegistryTempHive.h"
#include "settings/StoredSettings.h"

namespace {

constexpr std::u16string_view kGameKey = u"Software\\ta-mon\\Quellorbit";

// The REG_DWORD under the game key, or nothing when it is missing.
std::optional<uint32_t> Stored(const char16_t* name) {
    Registry::Key key;
    if (Registry::OpenKey(Registry::kCurrentUser, kGameKey, &key) != Registry::kOk) return std::nullopt;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (Registry::QueryValue(key, name, &type, &value, &size) != Registry::kOk) return std::nullopt;
    EXPECT_EQ(type, Registry::kRegDword);
    return value;
}

void Store(const char16_t* name, uint32_t type, const void* data, uint32_t size) {
    Registry::Key key;
    ASSERT_EQ(Registry::CreateKey(Registry::kCurrentUser, kGameKey, &key), Registry::kOk);
    ASSERT_EQ(Registry::SetValue(key, name, type, data, size), Registry::kOk);
}

class StoredSettingsTest : public ::testing::Test {
protected:
    RegistryTempHive m_hive;
};

TEST_F(StoredSettingsTest, MissingValuesAreWrittenWithTheirDefaults) {
    const struct {
        const StoredSetting& setting;
        uint32_t defaultValue;
    } cases[] = {
        {StoredSettings::kMusicOn, 1},           {StoredSettings::kVolume, 50},
        {StoredSettings::kBurstBalls, 1},        {StoredSettings::kHidingBalls, 0},
        {StoredSettings::kCurrentTournament, 0},
    };
    const StoredSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.setting.name).ToUtf8());
        EXPECT_FALSE(Stored(c.setting.name).has_value());
        EXPECT_EQ(settings.Read(c.setting), c.defaultValue);
        EXPECT_EQ(Stored(c.setting.name), c.defaultValue);
    }
    EXPECT_EQ(std::size(StoredSettings::kAll), std::size(cases));
}

// A damaged value is read as the nearest end of its range and left in the hive as it is.
TEST_F(StoredSettingsTest, StoredValuesAreHeldToTheirRangeWithoutBeingRewritten) {
    const struct {
        const StoredSetting& setting;
        uint32_t stored;
        uint32_t read;
    } cases[] = {
        {StoredSettings::kVolume, 0, 0},      {StoredSettings::kVolume, 100, 100},
        {StoredSettings::kVolume, 101, 100},  {StoredSettings::kVolume, 0xFFFFFFFF, 100},
        {StoredSettings::kMusicOn, 0, 0},     {StoredSettings::kMusicOn, 7, 1},
        {StoredSettings::kHidingBalls, 2, 1}, {StoredSettings::kCurrentTournament, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    const StoredSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.setting.name).ToUtf8() + " " + std::to_string(c.stored));
        Store(c.setting.name, Registry::kRegDword, &c.stored, sizeof c.stored);
        EXPECT_EQ(settings.Read(c.setting), c.read);
        EXPECT_EQ(settings.IsOn(c.setting), c.read != 0);
        EXPECT_EQ(Stored(c.setting.name), c.stored);
    }
}

// A value of the wrong type counts as missing: the default is read and written over it.
TEST_F(StoredSettingsTest, UnreadableValuesGiveWayToTheDefault) {
    const char16_t text[] = u"30";
    Store(StoredSettings::kVolume.name, Registry::kRegSz, text, 4);
    const StoredSettings settings;
    EXPECT_EQ(settings.Read(StoredSettings::kVolume), 50u);
    EXPECT_EQ(Stored(StoredSettings::kVolume.name), 50u);
}

TEST_F(StoredSettingsTest, WritesAreHeldToTheRange) {
    const StoredSettings settings;
    EXPECT_TRUE(settings.Write(StoredSettings::kVolume, 73));
    EXPECT_EQ(Stored(StoredSettings::kVolume.name), 73u);
    EXPECT_TRUE(settings.Write(StoredSettings::kVolume, 250));
    EXPECT_EQ(Stored(StoredSettings::kVolume.name), 100u);
    EXPECT_TRUE(settings.Write(StoredSettings::kCurrentTournament, 4711));
    EXPECT_EQ(settings.Read(StoredSettings::kCurrentTournament), 4711u);
}

}  // namespace
