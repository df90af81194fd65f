// Store faults at every write: the recording of a lost game and the options screen's change, run
// again and again with the n-th write (then every later one) failing as on a full disk or a
// failing device, for n = 1, 2, ... until the change needs no more writes. Each time the hive
// stays sound and holds either everything the change wrote or nothing of it, the game says so
// once when nothing was kept, and the next try (with the fault gone) is kept.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/resources/ResourceCache.h"
#include "game/GameRecorder.h"
#include "platform/Registry.h"
#include "reliability/FaultyVfs.h"
#include "screens/OptionsScene.h"
#include "screens/ScreensFixture.h"
#include "screens/StartScene.h"
#include "tournament/StoreNotice.h"

namespace {

std::string Dump() {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    std::string error;
    Registry::DumpHive(out, &error);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Fault {
    const char* name;
    int code;
};
const Fault kFaults[] = {{"full disk", SQLITE_FULL}, {"I/O error", SQLITE_IOERR_WRITE}};

class StoreFaultInjectionTest : public ScreensFixture {
protected:
    void SetUp() override {
        faulty::Install();
        Registry::CloseHive();  // opened again through the faulty VFS
        StoreNotice::Reset();
    }
    void TearDown() override {
        faulty::Disarm();
        StoreNotice::Reset();
    }

    // Runs `change` with the n-th write failing for n = 1, 2, ...; `reset` makes the hive
    // before every try. `what` is the change's name in the message.
    void EveryWriteFails(const std::function<void()>& reset, const std::function<void()>& change,
                         const std::string& what) {
        reset();
        const std::string before = Dump();
        change();
        const std::string kept = Dump();
        ASSERT_NE(kept, before) << "the change writes something";
        for (const Fault& fault : kFaults) {
            int failures = 0;
            for (int n = 1; n < 500; ++n) {
                SCOPED_TRACE(std::string(fault.name) + " at write " + std::to_string(n));
                reset();
                ASSERT_EQ(Dump(), before);
                StoreNotice::Reset();
                testing::internal::CaptureStderr();
                faulty::Arm(n, fault.code);
                change();
                faulty::Disarm();
                const std::string said = testing::internal::GetCapturedStderr();
                if (!faulty::Fired()) {
                    EXPECT_EQ(Dump(), kept);
                    break;
                }
                ++failures;
                std::string report;
                EXPECT_TRUE(Registry::CheckHive(&report)) << report;
                const std::string after = Dump();
                if (after == before) {
                    EXPECT_EQ(Count(said, what + " could not be kept"), 1u) << said;
                    EXPECT_FALSE(StoreNotice::Take().IsEmpty()) << "the screen is told too";
                } else {
                    EXPECT_EQ(after, kept) << "all or nothing";
                    EXPECT_EQ(Count(said, "could not be kept"), 0u) << said;
                }
                // The game goes on: the same change, without the fault, is kept.
                reset();
                change();
                EXPECT_EQ(Dump(), kept) << "kept once the fault is gone";
            }
            EXPECT_GE(failures, 2) << "the change's writes (at least one write and its sync) were reached";
            std::printf("%s: %s at each of %d writes\n", what.c_str(), fault.name, failures);
        }
    }
};

TEST_F(StoreFaultInjectionTest, ARecordedGameIsKeptWholeOrNotAtAll) {
    // A full local table of ten: a new best game moves every record down one place.
    auto reset = [] {
        RegistryStore(Registry::kCurrentUser, TournamentsPath()).DeleteTree();
        std::vector<std::pair<uint32_t, const char16_t*>> entries;
        for (uint32_t i = 0; i < 10; ++i) entries.emplace_back(100 + 10 * i, u"Earlier");
        WriteLocalTable(entries, WString(u"Ann"));
    };
    auto change = [this] {
        GameRecorder recorder(session);
        recorder.RecordGame(900);
    };
    EveryWriteFails(reset, change, "the game's result");
}

TEST_F(StoreFaultInjectionTest, AnOptionsChangeIsKeptWholeOrNotAtAll) {
    session.smallFont = GetFont(StartScene::kSmallFont, u"GIF", 0);
    session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
    host.Register<OptionsScene>(session);
    RegisterStubs({SceneIds::kMenu, SceneIds::kGame});
    auto reset = [] {
        Store(u"MUSIC_ONOFF", 1);
        Store(u"SOUND_VOLUME", 50);
        Store(u"BURST_BALLS", 1);
        Store(u"HIDING_BALLS", 0);
    };
    auto change = [this] {
        while (SceneStack::CurrentScene()) SceneStack::CloseCurrent();
        host.Push(SceneIds::kOptions);
        host.Frame();
        TapAndSettle(185, 172);  // music off
        TapAndSettle(90, 208);   // hiding on, bursts off
        TapAndSettle(180, 50);   // to the menu: the options are stored
    };
    EveryWriteFails(reset, change, "the options");
}

}  // namespace
