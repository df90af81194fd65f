// Tests of RegistryStore: the reads with their buffer limits, the writes, the idiom, the trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/RegistryTempHive.h"
#include "tournament/RegistryStore.h"

namespace {

const WString kGame = u"Software\\ta-mon\\Quellorbit";

// Returns the whole hive as text, one line per value: key path, name, type and data, separated by
// tabs. Keys without values of their own get no line.
std::string Dump() {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    std::string error;
    Registry::DumpHive(out, &error);
    // open_memstream sets buffer and size for good only when the stream is flushed or closed, so
    // the close must come before the text is read. The buffer then belongs to the caller, hence
    // the free.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

WString Repeat(char16_t c, size_t count) {
    return WString(std::u16string(count, c));
}

// The temporary hive is declared first, so it is in place before m_game exists and goes away after
// it. Constructing m_game creates no key; the first write does.
class RegistryStoreTest : public ::testing::Test {
protected:
    RegistryTempHive m_hive;
    RegistryStore m_game{Registry::kCurrentUser, kGame};
};

}  // namespace

TEST_F(RegistryStoreTest, GameKeyIsStringTableEntryOne) {
    // The store starts on another path to show that OpenGameKey itself moves it to the game's key.
    RegistryStore store(Registry::kCurrentUser, u"elsewhere");
    EXPECT_TRUE(store.OpenGameKey());
    EXPECT_EQ(store.Root(), Registry::kCurrentUser);
    EXPECT_EQ(store.Path(), kGame);
}

// The start-up settings on a fresh device, and a stored value that the default never replaces.
TEST_F(RegistryStoreTest, ReadOrWriteDefaultStoresDefaultsOnlyWhereNothingIsStored) {
    m_game.WriteDword(u"SOUND_VOLUME", 0);  // a player who turned the sound all the way down
    // SOUND_VOLUME is the row that matters most: its stored 0 must win over the default 50, so a
    // zero may not be taken for a missing value.
    const struct {
        const char16_t* name;
        uint32_t defaultValue, expected;
    } settings[] = {{u"MUSIC_ONOFF", 1, 1},
                    {u"SOUND_VOLUME", 50, 0},
                    {u"BURST_BALLS", 1, 1},
                    {u"HIDING_BALLS", 0, 0},
                    {u"CURRENT_TORNAMENT_ID", 0, 0}};
    for (const auto& s : settings) EXPECT_EQ(m_game.ReadDwordOrDefault(s.name, s.defaultValue), s.expected);
    const std::string prefix = "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\t";
    // The volume was written first but is listed last: the dump is ordered by name, so the
    // expected text does not depend on the order of the writes.
    EXPECT_EQ(Dump(), prefix + "BURST_BALLS\tREG_DWORD\t1\n" + prefix +
                          "CURRENT_TORNAMENT_ID\tREG_DWORD\t0\n" + prefix + "HIDING_BALLS\tREG_DWORD\t0\n" +
                          prefix + "MUSIC_ONOFF\tREG_DWORD\t1\n" + prefix + "SOUND_VOLUME\tREG_DWORD\t0\n");
    EXPECT_EQ(m_game.ReadDwordOrDefault(u"MUSIC_ONOFF", 0), 1u) << "second start reads what the first wrote";
}

TEST_F(RegistryStoreTest, FailedReadsLeaveTheVariableAlone) {
    uint32_t word = 77;
    int32_t signedWord = -5;
    WString text = u"keep";
    // Nothing has been written yet, so the key itself is missing. The same read is repeated after
    // the writes below, when the key exists and only the value is missing.
    EXPECT_FALSE(m_game.ReadDword(u"MISSING", word)) << "missing key";
    m_game.WriteString(u"NAME", u"abcd");  // 8 bytes: not a DWORD however it is read
    m_game.WriteDword(u"COUNT", 3);
    EXPECT_FALSE(m_game.ReadDword(u"MISSING", word)) << "missing value";
    EXPECT_FALSE(m_game.ReadDword(u"NAME", word)) << "a string is not a DWORD";
    EXPECT_FALSE(m_game.ReadString(u"COUNT", text)) << "a DWORD is not a string";
    EXPECT_FALSE(m_game.ReadString(u"COUNT", text, 100));
    EXPECT_EQ(word, 77u);
    EXPECT_EQ(text, WString(u"keep"));

    // Stored as 0xFFFFFFFE; reading into a signed variable must give -2 again.
    m_game.WriteDword(u"NEGATIVE", static_cast<uint32_t>(-2));
    EXPECT_TRUE(m_game.ReadDword(u"NEGATIVE", signedWord));
    EXPECT_EQ(signedWord, -2);
}

// The fixed buffer holds 2048 bytes with a zero at the end: 1023 characters at most.
TEST_F(RegistryStoreTest, FixedReadStringTakesAtMost1023Characters) {
    const struct {
        size_t length;
        bool read;
    } cases[] = {{0, true}, {1, true}, {1023, true}, {1024, false}, {5000, false}};
    // 1023 characters take 2046 bytes and the closing zero two more, which fills the 2048 exactly;
    // 1024 characters would need 2050. A text that is too long is refused whole and not cut.
    for (const auto& c : cases) {
        m_game.WriteString(u"USER_ALIAS", Repeat(u'n', c.length));
        WString text = u"default";
        EXPECT_EQ(m_game.ReadString(u"USER_ALIAS", text), c.read) << c.length;
        EXPECT_EQ(text, c.read ? Repeat(u'n', c.length) : WString(u"default")) << c.length;
    }
}

// The log's length is outside input: the stored size decides what is allocated and read.
TEST_F(RegistryStoreTest, ReadStringWithLengthReadsOnlyWhatFits) {
    m_game.WriteString(u"SCORE_LOG", u"A15/22/A546/");  // 12 characters
    // The length says how many characters the caller allows, and the stored text needs 12. So 400
    // is fine and 11 is not. Above kMaxStringLength the read is refused although the text would
    // fit: for 0xFFFFFFFF the size in bytes would no longer fit into 32 bits.
    const struct {
        uint32_t length;
        bool read;
    } cases[] = {{12, true},
                 {11, false},
                 {0, false},
                 {400, true},
                 {RegistryStore::kMaxStringLength, true},
                 {RegistryStore::kMaxStringLength + 1, false},
                 {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        WString text = u"untouched";
        EXPECT_EQ(m_game.ReadString(u"SCORE_LOG", text, c.length), c.read) << c.length;
        EXPECT_EQ(text, c.read ? WString(u"A15/22/A546/") : WString(u"untouched")) << c.length;
    }
    WString text = u"untouched";
    m_game.WriteString(u"EMPTY", u"");
    // A length of 0 is refused above for a text of 12 characters but is enough for an empty one,
    // which counts as read and replaces the old text.
    EXPECT_TRUE(m_game.ReadString(u"EMPTY", text, 0));
    EXPECT_EQ(text, WString());
    // A stored zero character ends the text, as the zero-filled buffer would.
    m_game.WriteString(u"ZERO", WString(u"ab\0cd", 5));
    EXPECT_TRUE(m_game.ReadString(u"ZERO", text, 5));
    EXPECT_EQ(text, WString(u"ab"));
    EXPECT_TRUE(m_game.ReadString(u"ZERO", text));
    EXPECT_EQ(text, WString(u"ab"));
}

TEST_F(RegistryStoreTest, WriteStringStoresTwoBytesPerCharacterWithoutTerminator) {
    EXPECT_TRUE(m_game.WriteString(u"EMPTY", u""));
    EXPECT_TRUE(m_game.WriteString(u"USER_ALIAS", u"Zoë"));
    Registry::Key key;
    // The values are checked one layer below RegistryStore, because its own reads give back text
    // and would not show the stored byte count.
    ASSERT_EQ(Registry::OpenKey(Registry::kCurrentUser, kGame.View(), &key), Registry::kOk);
    for (const auto& [name, size] : {std::pair{u"EMPTY", 0u}, std::pair{u"USER_ALIAS", 6u}}) {
        uint32_t type = 0, stored = 0;
        // Without a data buffer the query reports only type and size: 0 bytes for the empty text
        // and 6 for the three characters of "Zoë".
        ASSERT_EQ(Registry::QueryValue(key, name, &type, nullptr, &stored), Registry::kOk);
        EXPECT_EQ(type, Registry::kRegSz);
        EXPECT_EQ(stored, size);
    }
}

TEST_F(RegistryStoreTest, EnumSubkeyOnAMissingKeyGivesNothing) {
    WString name = u"unchanged";
    RegistryStore missing(Registry::kCurrentUser, kGame + WString(u"\\Tournaments"));
    EXPECT_FALSE(missing.EnumSubkey(0, name));
    // Writing this value creates the whole path above it. The same store object then finds the
    // key, so an earlier failure is not remembered.
    m_game.Child(u"Tournaments").Child(u"0").WriteDword(u"TOURNAMENT_ID", 0);
    EXPECT_FALSE(missing.EnumSubkey(-1, name));
    EXPECT_TRUE(missing.EnumSubkey(0, name));
    EXPECT_EQ(name, WString(u"0"));
    // An index past the last subkey gives false, which is what lets callers count up from 0 until
    // the call fails.
    EXPECT_FALSE(missing.EnumSubkey(1, name));
}

TEST_F(RegistryStoreTest, DeleteTreeRemovesEverythingBelowDepthFirst) {
    RegistryStore tournament = m_game.Child(u"Tournaments").Child(u"17");
    tournament.WriteDword(u"TOURNAMENT_ID", 17);
    for (const char16_t* place : {u"0", u"1", u"2"}) {
        tournament.Child(place).WriteDword(u"SCORE", 5);
        // The extra level makes a deletion that handles only direct subkeys fail.
        tournament.Child(place).Child(u"Deeper").WriteString(u"X", u"y");
    }
    // A neighbour under the same parent, which must survive together with that parent.
    m_game.Child(u"Tournaments").Child(u"18").WriteDword(u"TOURNAMENT_ID", 18);

    EXPECT_TRUE(tournament.DeleteTree());
    EXPECT_EQ(
        Dump(),
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\\Tournaments\\18\tTOURNAMENT_ID\tREG_DWORD\t18\n");
    Registry::Key gone;
    // The dump cannot prove this, because an emptied key that was left behind would have no line
    // there; opening the key does.
    EXPECT_EQ(Registry::OpenKey(Registry::kCurrentUser, tournament.Path().View(), &gone),
              Registry::kNotFound);

    // A missing key, and the root itself, are not deleted and change nothing.
    const std::string before = Dump();
    EXPECT_FALSE(tournament.DeleteTree());
    EXPECT_FALSE(RegistryStore().DeleteTree());
    // In the path itself these are two backslashes in a row, so one part of it is empty. Such a
    // path is refused and not read as "Software\ta-mon".
    EXPECT_FALSE(RegistryStore(Registry::kCurrentUser, u"Software\\\\ta-mon").DeleteTree());
    EXPECT_EQ(Dump(), before);
}
