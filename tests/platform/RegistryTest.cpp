// Tests of the registry hive: keys, values, names, the dump, the hive file and damaged hives.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/Registry.h"
#include "platform/RegistryTempHive.h"

using namespace Registry;

namespace {

// Tests the registry through its public calls and checks the outcome from outside: by dumping the
// hive as text, by comparing files on disk, and through separate SQLite connections or a child
// process. The fixture gives each test a temporary hive, which the first call that needs it opens.
// The hive path and the connection belong to the whole process, so a hive that was open is closed
// before its file is copied or replaced. Later tests put damaged, foreign, locked and hand-made
// files in its place and check both the reported error and the state of the disk.
std::string Dump() {
    char* buffer = nullptr;
    size_t size = 0;
    // The stream sets buffer and size when it is flushed or closed, so they are read only after
    // fclose. The buffer then belongs to this function, which must free it.
    FILE* out = open_memstream(&buffer, &size);
    std::string error;
    DumpHive(out, &error);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. After a failure the test
// therefore goes on with whatever key CreateKey left.
Key Create(std::u16string_view path) {
    Key key;
    EXPECT_EQ(CreateKey(kCurrentUser, path, &key), kOk);
    return key;
}

void SetDword(Key key, std::u16string_view name, uint32_t value) {
    ASSERT_EQ(SetValue(key, name, kRegDword, &value, 4), kOk);
}

// The size is passed in bytes and without a terminator: five characters such as "hello" make 10
// bytes.
void SetString(Key key, std::u16string_view name, std::u16string_view text) {
    ASSERT_EQ(SetValue(key, name, kRegSz, text.data(), static_cast<uint32_t>(text.size() * 2)), kOk);
}

// Binary mode keeps the bytes unchanged, which the byte-for-byte comparisons need. A file that
// cannot be opened gives an empty string rather than an error.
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
    // Together these cover an empty part between, before and after backslashes, a name one
    // character over the limit, an embedded NUL, and a surrogate without its partner, which is not
    // valid UTF-16.
    for (std::u16string_view path :
         {std::u16string_view(u"a\\\\b"), std::u16string_view(u"\\a"), std::u16string_view(u"a\\"),
          std::u16string_view(tooLong), std::u16string_view(withNul), std::u16string_view(u"lone\xD800")}) {
        EXPECT_EQ(CreateKey(kCurrentUser, path, &key), kInvalidParameter) << path.size();
    }
    EXPECT_EQ(CreateKey(0x80000002u, u"Software", &key), kInvalidParameter) << "only the current user's root";
    EXPECT_EQ(CreateKey(kCurrentUser, std::u16string(kMaxKeyNameLength, u'y'), &key), kOk);

    Key valid = Create(u"Values");
    uint32_t word = 7;
    // Values are checked before they are stored: 2 bytes are too few for a DWORD, and 3 bytes of
    // string would end in half a UTF-16 unit.
    EXPECT_EQ(SetValue(valid, u"MULTI", 7, &word, 4), kInvalidParameter);
    EXPECT_EQ(SetValue(valid, u"SHORT", kRegDword, &word, 2), kInvalidParameter);
    EXPECT_EQ(SetValue(valid, u"ODD", kRegSz, u"ab", 3), kInvalidParameter);
    EXPECT_EQ(Dump(), "") << "nothing rejected was stored";
}

TEST_F(RegistryTest, QueryValueReportsTypeAndSizeAndRefusesSmallBuffers) {
    Key key = Create(u"Q");
    SetString(key, u"TEXT", u"hello");
    SetDword(key, u"WORD", 0xFFFFFFFFu);

    uint32_t type = 0, size = 0;
    // Without a buffer the call is a size query: it succeeds and reports type and byte count, so a
    // caller can allocate and ask again.
    EXPECT_EQ(QueryValue(key, u"TEXT", &type, nullptr, &size), kOk);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, 10u) << "two bytes per character, no terminator";

    char16_t small[4] = {u'-', u'-', u'-', u'-'};
    size = sizeof small;
    EXPECT_EQ(QueryValue(key, u"TEXT", &type, small, &size), kMoreData);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small[0], u'-') << "nothing copied into a buffer that is too small";

    uint32_t word = 0;
    // The size goes in as the room in the buffer and comes out as the length of the data, so it is
    // set again before the next query.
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

    // The order matters: A can go only once B has gone, while A's own value V is no obstacle and
    // goes with it.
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
    // If the id were reused, the old handle would silently read and write the new key.
    EXPECT_NE(recreated.id, parent.id) << "ids of deleted keys are not reused";
    EXPECT_EQ(Dump(), "");
}

// Names are compared with a Unicode case fold; any character but the backslash (and NUL) is a
// name character, and names never change what a statement does.
TEST_F(RegistryTest, NamesAreCaseInsensitiveBeyondAsciiAndTakenLiterally) {
    struct Case {
        std::u16string_view created, lookedUp;
    };
    // The Greek pair ends in a final sigma, which plain lower-casing would keep apart from the
    // ordinary one; a case fold brings both together. The names with quotes, percent signs and
    // stars match only if they are compared as plain text and not as SQL or as a pattern.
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
    // The order of creation differs from the expected one. Names sort by character and not by
    // number, so 10 comes before 2; alpha precedes ALPHA2 as its prefix, and ä (U+00E4) follows
    // the ASCII letters.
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
    // No OpenHive follows before the next OpenKey: a registry call opens the closed hive again by
    // itself.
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
    // Holds the characters the dump must escape. A raw tab or newline in the data would break the
    // columns or the line, so they are written as a backslash and a letter, and a real backslash
    // is doubled to tell it apart.
    SetString(game, u"USER_ALIAS", u"a\\b\tc\nd ä");
    Key local = Create(u"Software\\ta-mon\\Quellorbit\\Tournaments\\0");
    SetDword(local, u"TOURNAMENT_END_DATE", 4294967295u);
    SetString(local, u"TOURNAMENT_TITLE", u"");
    Create(u"Software\\ta-mon\\Quellorbit\\Tournaments\\0\\Empty");  // a key without values prints nothing
    SetDword(Create(u"Software\\Other"), u"x", 2);
    SetDword(Create(u"Software\\ta-mon\\Quellorbit\\A"), u"first", 3);

    // A key's own values come before its subkeys, and both are sorted: Quellorbit prints its three
    // values, then A, then Tournaments, although A was created last. Text is written as UTF-8, and
    // a DWORD prints unsigned, so 4294967295 does not become -1. An empty string still gets its
    // line, with nothing after the last tab.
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
    // Copied at once, because the pointer from getenv may no longer hold once setenv changes the
    // variable.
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
    // Neither a nor b exists yet. SQLite creates a database file but no directories, so OpenHive
    // has to make them first.
    const std::string nested = m_hive.Dir() + "/a/b/registry.sqlite3";
    SetHivePath(nested);
    EXPECT_TRUE(OpenHive());
    SetDword(Create(u"K"), u"V", 1);
    EXPECT_TRUE(std::filesystem::exists(nested));
}

// A file that SQLite calls no database, or that fails its check, is kept under a name that says
// so, and the game starts on a fresh hive.
TEST_F(RegistryTest, DamagedHivesAreMovedAsideNeverOverwritten) {
    // A real hive with enough data to span several pages, then damaged in the middle.
    Key big = Create(u"Big");
    // The names are all different: the letter repeats every 26 rounds, and the run of x grows by
    // one each time it does. i = 0 gives VAx, 26 gives VAxx, and 199 gives VR followed by eight x.
    for (int i = 0; i < 200; ++i)
        SetString(big, u"V" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 + 1, u'x'),
                  std::u16string(100, u'z'));
    // Closing brings the data into the main file before it is read; while the hive is open, part
    // of it may still be in the write-ahead log.
    CloseHive();
    std::string damagedPages = ReadFile(m_hive.File());
    ASSERT_GT(damagedPages.size(), 4096u * 3);
    // Overwrites bytes 4096 to 12287 and keeps the start, so the file still has its SQLite header
    // and passes for a database at first sight. The size check above makes sure that the range
    // lies inside the file.
    std::memset(damagedPages.data() + 4096, 0x5A, 4096 * 2);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"text file", "these are not the bytes of a database\n"},
        {"damaged pages", damagedPages},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(c.what);
        // A log left from an earlier database does not belong to the bytes written here and must
        // not be taken for theirs.
        std::filesystem::remove(m_hive.File() + "-wal");
        std::filesystem::remove(m_hive.File() + "-shm");
        WriteFile(m_hive.File(), c.bytes);

        testing::internal::CaptureStderr();
        EXPECT_TRUE(OpenHive());
        std::string message = testing::internal::GetCapturedStderr();
        // The number counts up: the second case must get 2, because the first damaged file is
        // still there under 1.
        const std::string aside = m_hive.File() + ".damaged-" + std::to_string(n);
        EXPECT_EQ(message.rfind("quellorbit: warning: the settings file ", 0), 0u) << message;
        EXPECT_NE(message.find(m_hive.File() + " "), std::string::npos) << message;
        EXPECT_NE(message.find("moved aside to " + aside), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_EQ(ReadFile(aside), c.bytes) << "the damaged file is kept byte for byte";

        EXPECT_EQ(Dump(), "") << "a fresh hive";
        SetDword(Create(u"After"), u"V", 1);
        CloseHive();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(OpenHive());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the fresh hive is sound";
        // Must be closed here, since the next round deletes the log files and overwrites the hive.
        CloseHive();
    }
}

TEST_F(RegistryTest, EmptyFileIsAFreshHive) {
    // SQLite treats a file of zero bytes as a new, empty database, so there is nothing to move
    // aside.
    WriteFile(m_hive.File(), "");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(OpenHive());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(m_hive.File() + ".damaged-1"));
}

namespace {

// Runs `sql` on the file through a connection of the test's own.
void RunSql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// Every file and directory below `dir` with its bytes, to show that nothing was touched.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    // Directories get a fixed marker instead of bytes, so a new empty folder also makes two
    // snapshots differ.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "<dir>";
    return files;
}

}  // namespace

// What is not damaged is only unavailable: the path is left exactly as it was, one line says
// why, and every operation fails (nothing is stored anywhere else either).
TEST_F(RegistryTest, UnavailableHivesAreLeftAsTheyAreAndSayWhy) {
    // A sound hive with a value, to be made unavailable in several ways.
    SetDword(Create(u"Kept"), u"V", 7);
    CloseHive();
    const std::string hiveBytes = ReadFile(m_hive.File());

    struct Case {
        const char* what;
        std::string reason;                    // expected in the message
        std::function<std::string()> prepare;  // makes the case, gives the path to use
        std::function<void()> cleanUp = [] {};
    };
    // Lives outside the cases because one lambda opens the connection and another closes it; both
    // capture it by reference.
    sqlite3* holder = nullptr;
    const std::string dir = m_hive.Dir();
    const Case cases[] = {
        {"a directory", "a directory",
         [&] {
             std::filesystem::create_directories(dir + "/folder/inner");
             WriteFile(dir + "/folder/inner/file", "mine");
             return dir + "/folder";
         }},
        {"below a plain file", "Not a directory",
         [&] {
             WriteFile(dir + "/plain", "x");
             return dir + "/plain/registry.sqlite3";
         }},
        {"another program's database", "another program",
         [&] {
             RunSql(dir + "/other.db", "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');");
             return dir + "/other.db";
         }},
        {"a newer version's hive", "another version",
         [&] {
             // The copy differs from a good hive in its user_version alone, so the refusal can
             // only come from that.
             std::filesystem::copy_file(m_hive.File(), dir + "/newer.sqlite3");
             RunSql(dir + "/newer.sqlite3", "PRAGMA user_version = 2;");
             return dir + "/newer.sqlite3";
         }},
        {"locked by another program", "locked",
         [&] {
             // A rollback-journal hive whose lock another connection holds: nothing can read it.
             std::filesystem::copy_file(m_hive.File(), dir + "/locked.sqlite3");
             // In write-ahead mode readers would carry on beside the lock; with a rollback journal
             // the exclusive lock shuts them out as well.
             RunSql(dir + "/locked.sqlite3", "PRAGMA journal_mode = DELETE;");
             EXPECT_EQ(sqlite3_open((dir + "/locked.sqlite3").c_str(), &holder), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
             return dir + "/locked.sqlite3";
         },
         [&] {
             sqlite3_close(holder);
             holder = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.prepare();
        // Taken after prepare, so the files the case itself makes are already in it and only what
        // the hive does can make a difference.
        const auto before = Snapshot(dir);
        SetHivePath(path);
        // The capture spans all three failing calls, so the single line break counted below also
        // shows that the later calls do not repeat the message.
        testing::internal::CaptureStderr();
        std::string why;
        EXPECT_FALSE(OpenHive(&why));
        Key key;
        EXPECT_NE(CreateKey(kCurrentUser, u"New", &key), kOk) << "nothing is stored elsewhere";
        EXPECT_NE(OpenKey(kCurrentUser, u"Kept", &key), kOk);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message.rfind("quellorbit: cannot use the settings file " + path + " (", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "said once: " << message;
        // The hive is closed and the other connection's lock given up before the second snapshot,
        // so nothing is still in use when the files are compared.
        CloseHive();
        c.cleanUp();
        EXPECT_EQ(Snapshot(dir), before) << "nothing was moved, made or changed";
    }
    SetHivePath(m_hive.File());
    EXPECT_EQ(ReadFile(m_hive.File()), hiveBytes);
}

// A hive in use keeps working while another program holds its write lock: reads go on, and a
// group of writes waits once, fails as a whole and leaves the stored values as they were.
TEST_F(RegistryTest, ALockedHiveFailsAGroupOfWritesOnceAndKeepsWhatWasStored) {
    Key key = Create(u"Table");
    SetDword(key, u"A", 1);
    SetDword(key, u"B", 1);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(m_hive.File().c_str(), &holder), SQLITE_OK);
    // This hive is in write-ahead mode, where even an exclusive transaction blocks writers only;
    // that is why the query inside the group still succeeds while the writes report kBusy.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto started = std::chrono::steady_clock::now();
    // Declared outside the block, because the group must be destroyed before the time is taken and
    // the lock released.
    Result committed;
    {
        Transaction transaction;
        uint32_t two = 2;
        for (int i = 0; i < 20; ++i) {  // twenty writes: one wait for all of them, not one each
            EXPECT_EQ(SetValue(key, u"A", kRegDword, &two, 4), kBusy);
            EXPECT_EQ(SetValue(key, u"B", kRegDword, &two, 4), kBusy);
        }
        uint32_t word = 0, size = 4;
        EXPECT_EQ(QueryValue(key, u"A", nullptr, &word, &size), kOk) << "reads go on";
        EXPECT_EQ(word, 1u);
        // A caller that ignored the single results still learns here that the group was not kept.
        committed = transaction.Commit();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(committed, kBusy);
    // Generous: twenty waits would take forty seconds.
    EXPECT_LT(seconds, 10.0) << "the busy time-out is waited out once";
    sqlite3_close(holder);

    uint32_t a = 0, b = 0, size = 4;
    ASSERT_EQ(QueryValue(key, u"A", nullptr, &a, &size), kOk);
    ASSERT_EQ(QueryValue(key, u"B", nullptr, &b, &size), kOk);
    // Both were set to 1 at the start, so either write getting through would make the sum 3 or 4.
    EXPECT_EQ(a + b, 2u) << "nothing of the failed group was kept";
    {
        Transaction transaction;
        uint32_t three = 3;
        EXPECT_EQ(SetValue(key, u"A", kRegDword, &three, 4), kOk);
        EXPECT_EQ(SetValue(key, u"B", kRegDword, &three, 4), kOk);
        EXPECT_EQ(transaction.Commit(), kOk) << "once the lock is gone, groups are kept again";
    }
    EXPECT_EQ(Dump(),
              "HKEY_CURRENT_USER\\Table\tA\tREG_DWORD\t3\nHKEY_CURRENT_USER\\Table\tB\tREG_DWORD\t3\n");
}

// A group is all or nothing: left without its commit, nothing of it is kept, and a nested group
// joins the outer one.
TEST_F(RegistryTest, TransactionsKeepAllOrNothing) {
    // Made outside any group, so it outlives the rollback and its handle stays valid for the
    // second group.
    Key key = Create(u"T");
    {
        Transaction outer;
        SetDword(key, u"A", 1);
        {
            Transaction inner;
            SetDword(Create(u"T\\Sub"), u"B", 2);
            // The inner commit succeeds but settles nothing on its own: its write lasts only if
            // the outer group commits too.
            EXPECT_EQ(inner.Commit(), kOk);
        }
        // no commit: rolled back
    }
    EXPECT_EQ(Dump(), "");
    {
        Transaction outer;
        SetDword(key, u"A", 1);
        SetDword(Create(u"T\\Sub"), u"B", 2);
        EXPECT_EQ(outer.Commit(), kOk);
    }
    EXPECT_EQ(Dump(), "HKEY_CURRENT_USER\\T\tA\tREG_DWORD\t1\nHKEY_CURRENT_USER\\T\\Sub\tB\tREG_DWORD\t2\n");
}

// The dump only reads: it makes no hive, no folder and no log file, and tells a missing or
// unreadable file from an empty hive.
TEST_F(RegistryTest, DumpNeverWritesAndFailsOnWhatItCannotRead) {
    SetDword(Create(u"K"), u"V", 5);
    // Closing folds the log into the hive file and removes it, so the snapshot starts without log
    // files.
    CloseHive();
    const auto before = Snapshot(m_hive.Dir());
    std::string error;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(DumpHive(out, &error)) << error;
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "HKEY_CURRENT_USER\\K\tV\tREG_DWORD\t5\n");
    std::free(buffer);
    EXPECT_EQ(Snapshot(m_hive.Dir()), before) << "not even a log file was left";

    struct Case {
        std::string path;
        const char* message;
    };
    std::filesystem::create_directory(m_hive.Dir() + "/folder");
    WriteFile(m_hive.Dir() + "/text", "no database");
    const Case cases[] = {
        {m_hive.Dir() + "/missing/registry.sqlite3", "no registry hive at "},
        {m_hive.Dir() + "/folder", "a directory"},
        {m_hive.Dir() + "/text", "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Unlike OpenHive, the dump must not move a damaged file aside or create a missing folder;
        // comparing the whole directory shows both.
        const auto untouched = Snapshot(m_hive.Dir());
        SetHivePath(c.path);
        error.clear();
        FILE* sink = std::fopen("/dev/null", "w");
        EXPECT_FALSE(DumpHive(sink, &error));
        std::fclose(sink);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(Snapshot(m_hive.Dir()), untouched);
    }
}

// A hand-made file with the hive's identity but tables of its own making: whatever its rows
// hold, reading and deleting never crash, never loop and never touch what lies outside.
TEST_F(RegistryTest, HandMadeHivesWithDeepLoopingOrNullKeysAreReadSafely) {
    CloseHive();
    std::filesystem::remove(m_hive.File());
    // The id columns are plain integers and not primary keys, which is what lets id 300000 appear
    // twice. The chain runs from id 2, below the root, to 200001, each key the parent of the next;
    // the bytes 2a 00 00 00 of its one value read little-endian as 42. Loop and Back hold no
    // values and so add no lines to the dump.
    std::string sql =
        "PRAGMA application_id = 1366250087; PRAGMA user_version = 1;"
        "CREATE TABLE keys(id INTEGER, parent INTEGER, name TEXT, folded TEXT);"
        "CREATE TABLE vals(key INTEGER, name TEXT, folded TEXT, type INTEGER, data BLOB);"
        // The indexes the game's writes need; without them the game leaves the file alone.
        "CREATE INDEX keys_parent ON keys(parent); CREATE INDEX keys_id ON keys(id);"
        "CREATE UNIQUE INDEX vals_name ON vals(key, folded);"
        "INSERT INTO keys VALUES(1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user');"
        // A chain of 200,000 nested keys below "Deep".
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 200001) "
        "INSERT INTO keys SELECT i, i - 1, 'Deep', 'deep' FROM n;"
        "INSERT INTO vals VALUES(200001, 'Bottom', 'bottom', 4, x'2a000000');"
        // "Loop" holds "Back", whose child is "Loop" again (the same id twice).
        "INSERT INTO keys VALUES(300000, 1, 'Loop', 'loop');"
        "INSERT INTO keys VALUES(300001, 300000, 'Back', 'back');"
        "INSERT INTO keys VALUES(300000, 300001, 'Loop', 'loop');"
        // NULL names and data.
        "INSERT INTO keys VALUES(300002, 1, NULL, NULL);"
        "INSERT INTO vals VALUES(300002, NULL, NULL, NULL, NULL);"
        "INSERT INTO vals VALUES(1, 'Top', 'top', 1, NULL);";
    RunSql(m_hive.File(), sql);

    std::string error;
    FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_TRUE(DumpHive(sink, &error)) << error;
    std::fclose(sink);
    char* buffer = nullptr;
    size_t size = 0;
    // The line for Bottom alone carries a path of 200,000 parts of five characters each, about a
    // million in all, so a path buffer of fixed size would not do.
    FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(DumpHive(out, &error));
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text.rfind("HKEY_CURRENT_USER\tTop\tREG_SZ\t\n", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\\Deep\\Deep\tBottom\tREG_DWORD\t42\n"), std::string::npos);
    // One line each for Top, Bottom and the value made of NULLs; a walk that kept following the
    // loop would never get here.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << "every value once, the loop once";

    EXPECT_TRUE(OpenHive());
    // The second row with id 300000 hangs below its own child, so a deletion that simply followed
    // children would never finish.
    EXPECT_EQ(DeleteTree(kCurrentUser, u"Loop"), kOk) << "the loop is taken once";
    // With one stack frame for each level, 200,000 levels could exhaust the stack.
    EXPECT_EQ(DeleteTree(kCurrentUser, u"Deep"), kOk) << "the deep chain goes without recursion";
    Key key;
    EXPECT_EQ(OpenKey(kCurrentUser, u"Deep", &key), kNotFound);
    std::u16string name;
    Key root;
    ASSERT_EQ(OpenKey(kCurrentUser, u"", &root), kOk);
    // With Loop and Deep gone, the key with the NULL name is the root's only child left, so it
    // must be at index 0.
    EXPECT_EQ(EnumKey(root, 0, &name), kOk);
    EXPECT_EQ(name, u"") << "a NULL name reads as empty";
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
    // The handle made before the close still works, so handles are not tied to one connection.
    ASSERT_EQ(QueryValue(key, u"V", nullptr, &word, &size), kOk);  // ...which is open again here

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh connection of its own, as a second program would have.
        Registry::SetHivePath(m_hive.File());
        Key theirs;
        uint32_t two = 2;
        // The outcome is kept in a bool and passed on as the exit code, since a failed expectation
        // would be recorded only in the child's memory and never reach the parent.
        bool ok = CreateKey(kCurrentUser, u"Shared", &theirs) == kOk &&
                  SetValue(theirs, u"V", kRegDword, &two, 4) == kOk;
        // _exit skips destructors and the rest of the test run; a normal return would run the
        // fixture's clean-up and delete the directory the parent still uses.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    size = 4;
    // The hive is neither closed nor reopened before this read. A read transaction left open by
    // the earlier query would still show 1.
    EXPECT_EQ(QueryValue(key, u"V", nullptr, &word, &size), kOk);
    EXPECT_EQ(word, 2u);
}
