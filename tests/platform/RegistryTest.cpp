// Tests of the registry hive: keys, values, names, the dump, the hive file and damaged hives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Registry.h"
#include "platform/RegistryTempHive.h"

using namespace Registry;

namespace {

std::string Dump() {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    std::string error;
    DumpHive(out, &error);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

Key Create(std::u16string_view path) {
    Key key;
    EXPECT_EQ(CreateKey(kCurrentUser, path, &key), kOk);
    return key;
}

void SetDword(Key key, std::u16string_view name, uint32_t value) {
    ASSERT_EQ(SetValue(key, name, kRegDword, &value, 4), kOk);
}

void SetString(Key key, std::u16string_view name, std::u16string_view text) {
    ASSERT_EQ(SetValue(key, name, kRegSz, text.data(), static_cast<uint32_t>(text.size() * 2)), kOk);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class RegistryTest : public ::testing::Test {
protected:
    RegistryTempHive m_hive;
};

}  // namespace

TEST_F(RegistryTest, CreateKeyMakesMissingParentsAndOpenFindsThem) {
    Key missing;
    EXPECT_EQ(OpenKey(kCurrentUser, u"Software\\ta-mon", &missing), kNotFound);
    EXPECT_FALSE(missing.IsOpen());

    Key deep = Create(u"Software\\ta-mon\\Quellorbit");
    Key parent, again;
    EXPECT_EQ(OpenKey(kCurrentUser, u"Software\\ta-mon", &parent), kOk);
    EXPECT_EQ(CreateKey(kCurrentUser, u"Software\\ta-mon\\Quellorbit", &again), kOk);
    EXPECT_EQ(again.id, deep.id) << "creating an existing key opens it";

    std::u16string name;
    EXPECT_EQ(EnumKey(parent, 0, &name), kOk);
    EXPECT_EQ(name, u"Quellorbit");
    EXPECT_EQ(EnumKey(parent, 1, &name), kNoMoreItems);
}

TEST_F(RegistryTest, RejectsBadPathsRootsAndValues) {
    Key key;
    const std::u16string tooLong(kMaxKeyNameLength + 1, u'x');
    const std::u16string withNul(u"a\0b", 3);
    for (std::u16string_view path :
         {std::u16string_view(u"a\\\\b"), std::u16string_view(u"\\a"), std::u16string_view(u"a\\"),
          std::u16string_view(tooLong), std::u16string_view(withNul), std::u16string_view(u"lone\xD800")}) {
        EXPECT_EQ(CreateKey(kCurrentUser, path, &key), kInvalidParameter) << path.size();
    }
    EXPECT_EQ(CreateKey(0x80000002u, u"Software", &key), kInvalidParameter) << "only the current user's root";
    EXPECT_EQ(CreateKey(kCurrentUser, std::u16string(kMaxKeyNameLength, u'y'), &key), kOk);

    Key valid = Create(u"Values");
    uint32_t word = 7;
    EXPECT_EQ(SetValue(valid, u"BIN", 3, &word, 4), kInvalidParameter);
    EXPECT_EQ(SetValue(valid, u"SHORT", kRegDword, &word, 2), kInvalidParameter);
    EXPECT_EQ(SetValue(valid, u"ODD", kRegSz, u"ab", 3), kInvalidParameter);
    EXPECT_EQ(Dump(), "") << "nothing rejected was stored";
}

TEST_F(RegistryTest, QueryValueReportsTypeAndSizeAndRefusesSmallBuffers) {
    Key key = Create(u"Q");
    SetString(key, u"TEXT", u"hello");
    SetDword(key, u"WORD", 0xFFFFFFFFu);

    uint32_t type = 0, size = 0;
    EXPECT_EQ(QueryValue(key, u"TEXT", &type, nullptr, &size), kOk);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 10u) << "two bytes per character, no terminator";

    char16_t small[4] = {u'-', u'-', u'-', u'-'};
    size = sizeof small;
    EXPECT_EQ(QueryValue(key, u"TEXT", &type, small, &size), kMoreData);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small[0], u'-') << "nothing copied into a buffer that is too small";

    uint32_t word = 0;
    size = 4;
    EXPECT_EQ(QueryValue(key, u"word", &type, &word, &size), kOk) << "value names ignore case";
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(QueryValue(key, u"MISSING", &type, &word, &size), kNotFound);
}

TEST_F(RegistryTest, DeleteKeyOnlyDeletesLeavesAndNeverTheRoot) {
    Key parent = Create(u"A");
    Create(u"A\\B");
    SetDword(parent, u"V", 1);

    EXPECT_EQ(DeleteKey(kCurrentUser, u"A"), kKeyHasChildren);
    EXPECT_EQ(DeleteKey(kCurrentUser, u"a\\b"), kOk);
    EXPECT_EQ(DeleteKey(kCurrentUser, u"A\\B"), kNotFound);
    EXPECT_EQ(DeleteKey(kCurrentUser, u"A"), kOk);
    EXPECT_EQ(DeleteKey(kCurrentUser, u""), kInvalidParameter);

    // A handle to a deleted key fails instead of writing into nowhere.
    uint32_t word = 1, size = 4;
    EXPECT_EQ(QueryValue(parent, u"V", nullptr, &word, &size), kNotFound);
    EXPECT_EQ(SetValue(parent, u"V", kRegDword, &word, 4), kNotFound);
    Key recreated = Create(u"A");
    EXPECT_NE(recreated.id, parent.id) << "ids of deleted keys are not reused";
    EXPECT_EQ(Dump(), "");
}

// Names are compared with a Unicode case fold; any character but the backslash (and NUL) is a
// name character, and names never change what a statement does.
TEST_F(RegistryTest, NamesAreCaseInsensitiveBeyondAsciiAndTakenLiterally) {
    struct Case {
        std::u16string_view created, lookedUp;
    };
    const Case cases[] = {
        {u"Ärger", u"äRGER"},
        {u"ΣΊΣΥΦΟΣ", u"σίσυφος"},
        {u"Straße", u"STRAßE"},
        {u"Kelvin\u212A", u"kelvink"},  // the Kelvin sign folds to k
        {u"emoji \U0001F600", u"EMOJI \U0001F600"},
        {u"it's \"quoted\"'); DROP TABLE keys;--", u"IT'S \"QUOTED\"'); drop table KEYS;--"},
        {u"100% _under_ *star* ?", u"100% _UNDER_ *STAR* ?"},
        {u"tab\there\nnewline", u"TAB\tHERE\nNEWLINE"},
    };
    for (const Case& c : cases) {
        std::u16string path = std::u16string(u"Names\\") + std::u16string(c.created);
        Key created = Create(path);
        SetString(created, c.created, c.created);
        Key found;
        ASSERT_EQ(OpenKey(kCurrentUser, std::u16string(u"NAMES\\") + std::u16string(c.lookedUp), &found), kOk)
            << std::string(c.created.begin(), c.created.end());
        EXPECT_EQ(found.id, created.id);
        char16_t text[64] = {};
        uint32_t size = sizeof text;
        EXPECT_EQ(QueryValue(found, c.lookedUp, nullptr, text, &size), kOk);
        EXPECT_EQ(std::u16string(text, size / 2), c.created);
    }
    Key names;
    ASSERT_EQ(OpenKey(kCurrentUser, u"Names", &names), kOk);
    std::u16string name;
    uint32_t count = 0;
    while (EnumKey(names, count, &name) == kOk) ++count;
    EXPECT_EQ(count, std::size(cases)) << "each lookup found the one key, no duplicates were made";
    EXPECT_EQ(OpenKey(kCurrentUser, u"Names\\arger", &names), kNotFound) << "a fold, not an accent strip";
}

TEST_F(RegistryTest, SubkeysEnumerateByNameIgnoringCaseAndKeepTheirSpelling) {
    for (std::u16string_view name : {u"gamma", u"Beta", u"ärger", u"alpha", u"10", u"2", u"ALPHA2"}) {
        Create(std::u16string(u"List\\") + std::u16string(name));
    }
    Create(u"LIST\\BETA");  // the same key: keeps its first spelling
    Key list;
    ASSERT_EQ(OpenKey(kCurrentUser, u"list", &list), kOk);
    std::u16string all, name;
    for (uint32_t i = 0; EnumKey(list, i, &name) == kOk; ++i) all += name + u" ";
    EXPECT_EQ(all, u"10 2 alpha ALPHA2 Beta gamma ärger ");
}

TEST_F(RegistryTest, ValuesPersistAcrossClosingAndReopening) {
    SetString(Create(u"Software\\ta-mon\\Quellorbit"), u"USER_ALIAS", u"Zoë");
    CloseHive();
    Key key;
    ASSERT_EQ(OpenKey(kCurrentUser, u"SOFTWARE\\TA-MON\\QUELLORBIT", &key), kOk);
    char16_t text[8] = {};
    uint32_t size = sizeof text;
    EXPECT_EQ(QueryValue(key, u"USER_ALIAS", nullptr, text, &size), kOk);
    EXPECT_EQ(std::u16string(text, size / 2), u"Zoë");
    std::string report;
    EXPECT_TRUE(CheckHive(&report)) << report;
}

TEST_F(RegistryTest, DumpListsEveryValueDepthFirstInNameOrder) {
    EXPECT_EQ(Dump(), "") << "an empty hive prints nothing";
    Key game = Create(u"Software\\ta-mon\\Quellorbit");
    SetDword(game, u"SOUND_VOLUME", 50);
    SetDword(game, u"MUSIC_ONOFF", 1);
    SetString(game, u"USER_ALIAS", u"a\\b\tc\nd ä");
    Key local = Create(u"Software\\ta-mon\\Quellorbit\\Tournaments\\0");
    SetDword(local, u"TOURNAMENT_END_DATE", 4294967295u);
    SetString(local, u"TOURNAMENT_TITLE", u"");
    Create(u"Software\\ta-mon\\Quellorbit\\Tournaments\\0\\Empty");  // a key without values prints nothing
    SetDword(Create(u"Software\\Other"), u"x", 2);
    SetDword(Create(u"Software\\ta-mon\\Quellorbit\\A"), u"first", 3);

    const char* expected =
        "HKEY_CURRENT_USER\\Software\\Other\tx\tREG_DWORD\t2\n"
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\tMUSIC_ONOFF\tREG_DWORD\t1\n"
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\tSOUND_VOLUME\tREG_DWORD\t50\n"
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\tUSER_ALIAS\tREG_SZ\ta\\\\b\\tc\\nd \xC3\xA4\n"
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\\A\tfirst\tREG_DWORD\t3\n"
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\\Tournaments\\0\tTOURNAMENT_END_DATE\tREG_DWORD\t"
        "4294967295\n"
        "HKEY_CURRENT_USER\\Software\\ta-mon\\Quellorbit\\Tournaments\\0\tTOURNAMENT_TITLE\tREG_SZ\t\n";
    EXPECT_EQ(Dump(), expected);
}

TEST(RegistryPathTest, DefaultFileFollowsXdgDataHome) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const std::string saved = savedXdg ? savedXdg : "";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    SetHivePath("");
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(HivePath(), "/data/home/quellorbit/registry.sqlite3");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(HivePath(), std::string(home) + "/.local/share/quellorbit/registry.sqlite3");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(HivePath(), std::string(home) + "/.local/share/quellorbit/registry.sqlite3");
    if (savedXdg) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    SetHivePath("/chosen/registry.sqlite3");
    EXPECT_EQ(HivePath(), "/chosen/registry.sqlite3");
}

TEST_F(RegistryTest, MissingDirectoriesAreCreated) {
    const std::string nested = m_hive.Dir() + "/a/b/registry.sqlite3";
    SetHivePath(nested);
    EXPECT_TRUE(OpenHive());
    SetDword(Create(u"K"), u"V", 1);
    EXPECT_TRUE(std::filesystem::exists(nested));
}

// A file that is not a sound hive of ours is kept, under a name that says so, and the game
// starts on a fresh hive.
TEST_F(RegistryTest, DamagedHivesAreMovedAsideNeverOverwritten) {
    // A real hive with enough data to span several pages, then damaged in the middle.
    Key big = Create(u"Big");
    for (int i = 0; i < 200; ++i)
        SetString(big, u"V" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x'),
                  std::u16string(100, u'z'));
    CloseHive();
    std::string damagedPages = ReadFile(m_hive.File());
    ASSERT_GT(damagedPages.size(), 4096u * 3);
    std::memset(damagedPages.data() + 4096, 0x5A, 4096 * 2);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"text file", "these are not the bytes of a database\n"},
        {"damaged pages", damagedPages},
        {"foreign database", ""},  // made below with the database of another program
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(c.what);
        std::string bytes = c.bytes;
        if (bytes.empty()) {
            // Our own hive file with its identity removed stands for another program's database.
            SetDword(Create(u"K"), u"V", 1);
            CloseHive();
            bytes = ReadFile(m_hive.File());
            // application_id lives at offset 68 of the header.
            std::memset(bytes.data() + 68, 0, 4);
            std::filesystem::remove(m_hive.File() + "-wal");
        }
        WriteFile(m_hive.File(), bytes);

        testing::internal::CaptureStderr();
        EXPECT_TRUE(OpenHive());
        std::string message = testing::internal::GetCapturedStderr();
        const std::string aside = m_hive.File() + ".damaged-" + std::to_string(n);
        EXPECT_EQ(message.rfind("REGISTRY: ", 0), 0u) << message;
        EXPECT_NE(message.find(m_hive.File() + " "), std::string::npos) << message;
        EXPECT_NE(message.find("moved aside to " + aside), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(ReadFile(aside), bytes) << "the damaged file is kept byte for byte";

        EXPECT_EQ(Dump(), "") << "a fresh hive";
        SetDword(Create(u"After"), u"V", 1);
        CloseHive();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(OpenHive());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the fresh hive is sound";
        CloseHive();
    }
}

TEST_F(RegistryTest, EmptyFileIsAFreshHive) {
    WriteFile(m_hive.File(), "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(OpenHive());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(m_hive.File() + ".damaged-1"));
}

TEST_F(RegistryTest, UnopenableHiveRunsInMemoryAndSaysSo) {
    WriteFile(m_hive.Dir() + "/plain-file", "x");
    SetHivePath(m_hive.Dir() + "/plain-file/registry.sqlite3");  // a directory that cannot exist
    testing::internal::CaptureStderr();
    EXPECT_FALSE(OpenHive());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("REGISTRY: cannot open " + m_hive.Dir() + "/plain-file/registry.sqlite3", 0), 0u)
        << message;
    SetDword(Create(u"K"), u"V", 9);
    EXPECT_EQ(Dump(), "HKEY_CURRENT_USER\\K\tV\tREG_DWORD\t9\n")
        << "the game still runs, on a hive in memory";
    EXPECT_EQ(ReadFile(m_hive.Dir() + "/plain-file"), "x");
}

// No read is left holding an old snapshot: what another process commits is seen at once.
TEST_F(RegistryTest, WritesOfAnotherProcessAreSeenByAnOpenHive) {
    Key key = Create(u"Shared");
    SetDword(key, u"V", 1);
    uint32_t word = 0, size = 4;
    ASSERT_EQ(QueryValue(key, u"V", nullptr, &word, &size), kOk);
    ASSERT_EQ(word, 1u);
    Registry::CloseHive();  // the child must not share this process's connection...
    ASSERT_TRUE(OpenHive());
    ASSERT_EQ(QueryValue(key, u"V", nullptr, &word, &size), kOk);  // ...which is open again here

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh connection of its own, as a second program would have.
        Registry::SetHivePath(m_hive.File());
        Key theirs;
        uint32_t two = 2;
        bool ok = CreateKey(kCurrentUser, u"Shared", &theirs) == kOk &&
                  SetValue(theirs, u"V", kRegDword, &two, 4) == kOk;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size = 4;
    EXPECT_EQ(QueryValue(key, u"V", nullptr, &word, &size), kOk);
    EXPECT_EQ(word, 2u);
}
