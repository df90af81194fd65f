// HiveFuzz: opens arbitrary bytes as the registry hive and reads it the way the game does: the
// tournaments and their score tables, every key reached by enumeration with the values the
// game asks for, the dump, the check, and a write, a new key and a delete. Whatever the file
// holds (no database, a foreign one, our application id over a schema of someone else's making,
// keys nested deep or in a loop, NULL names, values of the wrong type), each operation must
// answer with a result, never crash, hang or read out of bounds.
// Each input is written to a file of its own in a folder on tmpfs when there is one (the hive
// syncs every commit), and the folder is emptied after the run: a damaged file is moved aside
// there, next to it.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "tournament/CurrentTournament.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Bounds of the walk, so that a hive of a million keys (or of keys that are their own
// children) costs no more than a small one.
constexpr int kMaxDepth = 12;
constexpr uint32_t kMaxChildren = 24;
constexpr int kMaxKeys = 300;

void EmptyFolder();

const std::string& Folder() {
    static const std::string& folder = *new std::string([] {
        std::string pattern =
            (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/hivefuzz-XXXXXX");
        Check(mkdtemp(pattern.data()) != nullptr);
        std::atexit([] {
            Registry::CloseHive();
            EmptyFolder();
            rmdir(Folder().c_str());
        });
        return pattern;
    }());  // never destroyed: the exit handler above still needs it
    return folder;
}

void EmptyFolder() {
    DIR* dir = opendir(Folder().c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) std::remove((Folder() + "/" + name).c_str());
}

// The values the game reads, by name; each is asked for its size, then read.
void ReadValues(Registry::Key key) {
    static const char16_t* const kNames[] = {u"SCORE",
                                             u"SCORE_LOG",
                                             u"SCORE_LOG_LEN",
                                             u"PLAYER_NAME",
                                             u"SCORE_DATE",
                                             u"TOURNAMENT_ID",
                                             u"TOURNAMENT_TITLE",
                                             u"LastUserName",
                                             u""};
    for (const char16_t* name : kNames) {
        uint32_t type = 0, size = 0;
        if (Registry::QueryValue(key, name, &type, nullptr, &size) != Registry::kOk) continue;
        std::vector<uint8_t> buffer(size > 4096 ? 4096 : size);
        uint32_t room = static_cast<uint32_t>(buffer.size());
        const Registry::Result result = Registry::QueryValue(key, name, &type, buffer.data(), &room);
        if (result == Registry::kOk) Check(room <= buffer.size());
    }
}

void Walk(const std::u16string& path, int depth, int& budget) {
    if (--budget < 0) return;
    Registry::Key key;
    if (Registry::OpenKey(Registry::kCurrentUser, path, &key) != Registry::kOk) return;
    ReadValues(key);
    if (depth == kMaxDepth) return;
    std::u16string name;
    for (uint32_t index = 0; index < kMaxChildren; ++index) {
        if (Registry::EnumKey(key, index, &name) != Registry::kOk) break;
        Walk(path.empty() ? name : path + u"\\" + name, depth + 1, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string hive = Folder() + "/hive.sqlite3";
    FILE* file = std::fopen(hive.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);
    Registry::SetHivePath(hive);
    Registry::OpenHive();

    // The game's own reading: the tournaments and each one's score table.
    {
        TournamentList list;
        list.Load(TournamentsPath());
        for (int32_t index = 0; index < list.Count() && index < static_cast<int32_t>(kMaxChildren); ++index) {
            ScoreTable table;
            table.Load(*list.RecordAt(index));
        }
    }
    int budget = kMaxKeys;
    Walk(u"", 0, budget);
    static FILE* const sink = std::fopen("/dev/null", "w");
    std::string dumpError;
    Registry::DumpHive(sink, &dumpError);
    Registry::CheckHive(nullptr);

    // A write where the game writes, a key made and deleted.
    Registry::Key key;
    if (Registry::CreateKey(Registry::kCurrentUser, u"Software\\ta-mon\\Quellorbit", &key) == Registry::kOk) {
        const uint32_t value = 7;
        Registry::SetValue(key, u"SCORE", Registry::kRegDword, &value, sizeof value);
        uint32_t read = 0, readSize = sizeof read;
        if (Registry::QueryValue(key, u"SCORE", nullptr, &read, &readSize) == Registry::kOk)
            Check(readSize <= 4);
    }
    Registry::DeleteKey(Registry::kCurrentUser, u"Software\\ta-mon\\Quellorbit\\Fuzz\\Inner");
    if (Registry::CreateKey(Registry::kCurrentUser, u"Software\\ta-mon\\Quellorbit\\Fuzz\\Inner", &key) ==
        Registry::kOk)
        Registry::DeleteKey(Registry::kCurrentUser, u"Software\\ta-mon\\Quellorbit\\Fuzz\\Inner");

    Registry::CloseHive();
    EmptyFolder();
    return 0;
}
