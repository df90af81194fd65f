// ScreensFixture: a screen under test on the test frame host, with a registry hive of its own,
// a headless sound device whose kit log the test reads, stub scenes for the screens it leaves
// for, and helpers that find sprites and texts on the current screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/Sprite.h"
#include "engine/widgets/BitmapText.h"
#include "engine/widgets/OnScreenKeyboard.h"
#include "engine/widgets/ScoreBubble.h"
#include "engine/widgets/TextLabel.h"
#include "game/Session.h"
#include "platform/RegistryTempHive.h"
#include "platform/SoundKit.h"
#include "sound/SoundService.h"
#include "support/TestHost.h"
#include "tournament/CurrentTournament.h"
#include "tournament/RegistryStore.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

// A scene that counts its visits and, when asked, notes a stored value at the moment it opens.
class StubScene : public Scene {
public:
    explicit StubScene(int32_t id) : Scene(id) {}
    void Load() override {}
    void Unload() override {}
    void Activate() override {
        ++activations;
        if (onActivate) onActivate();
    }
    void Deactivate() override {}
    void Update() override {}
    int32_t activations = 0;
    void (*onActivate)() = nullptr;
};

// The sound kit headless with its log in the hive's directory; counts what the screens played.
class SoundLog {
public:
    explicit SoundLog(const std::string& dir) : m_path(dir + "/sound.log") {
        SoundKit::SetHeadless(true);
        SoundKit::SetLogFile(m_path.c_str());
        SoundService::OpenDevice();
    }
    ~SoundLog() {
        SoundService::CloseDevice();
        SoundKit::SetLogFile(nullptr);
    }
    // Lines of the log containing `what` ("play 302", "stopall") since the last Forget.
    int32_t Count(const std::string& what) const {
        std::ifstream in(m_path);
        std::string line;
        int32_t count = 0, index = 0;
        while (std::getline(in, line))
            if (index++ >= m_skip && line.find(what) != std::string::npos) ++count;
        return count;
    }
    // Counts start after the lines written so far.
    void Forget() {
        std::ifstream in(m_path);
        std::string line;
        m_skip = 0;
        while (std::getline(in, line)) ++m_skip;
    }

private:
    std::string m_path;
    int32_t m_skip = 0;
};

class ScreensFixture : public ::testing::Test {
protected:
    static constexpr const char* kClick = "play 302 ";
    static constexpr const char* kMusic = "play 285 loop=1";

    ~ScreensFixture() override { OnScreenKeyboard::Destroy(); }

    // Stubs for every scene id that the test does not register itself.
    void RegisterStubs(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) stubs.push_back(host.Register<StubScene>(id));
    }
    StubScene* Stub(int32_t id) {
        for (StubScene* stub : stubs)
            if (stub->Id() == id) return stub;
        return nullptr;
    }
    // Taps (down and up) and runs enough frames for the tap and a switch to complete.
    void TapAndSettle(int32_t x, int32_t y, int32_t frames = 4) {
        host.Tap(x, y);
        host.RunFrames(frames);
    }
    int32_t CurrentId() const {
        Scene* scene = SceneStack::CurrentScene();
        return scene ? scene->Id() : -1;
    }

    static RegistryStore GameKey() {
        RegistryStore store;
        store.OpenGameKey();
        return store;
    }
    static uint32_t Stored(const char16_t* name) {
        uint32_t value = 0xDEADBEEF;
        GameKey().ReadDword(WString(name), value);
        return value;
    }
    static void Store(const char16_t* name, uint32_t value) { GameKey().WriteDword(WString(name), value); }

    // Writes a local table (tournament 0, player `player`) holding these scores and names.
    static void WriteLocalTable(const std::vector<std::pair<uint32_t, const char16_t*>>& entries,
                                const WString& player = WString(u"Player"), int32_t date = 1767268800) {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord local;
        local.player = player;
        TournamentRecord* stored = list.AddOrUpdate(local);
        ScoreTable table;
        table.Load(*stored);
        for (const auto& [score, name] : entries) {
            ScoreRecord* record = new ScoreRecord();
            record->score = score;
            record->playerName = WString(name);
            record->date = date;
            table.Insert(record);
        }
        table.Save();
    }

    // Every visible text of the current scene (labels and bitmap texts, bubbles as numbers) whose
    // sprite covers the row y = middle, from left to right.
    static std::vector<std::string> TextsAt(int32_t middle) {
        std::vector<std::pair<int32_t, std::string>> found;
        Scene* scene = SceneStack::CurrentScene();
        for (Sprite* sprite : scene->Sprites()) {
            if (!sprite->visible) continue;
            KitRect rect{};
            sprite->GetRect(&rect);
            if (middle < rect.top || middle >= rect.bottom) continue;
            if (auto* bubble = dynamic_cast<ScoreBubble*>(sprite))
                found.emplace_back(rect.left, std::to_string(bubble->GetValue()));
            else if (auto* text = dynamic_cast<BitmapText*>(sprite))
                found.emplace_back(rect.left, text->GetText().ToUtf8());
            else if (auto* label = dynamic_cast<TextLabel*>(sprite))
                found.emplace_back(rect.left, label->GetText().ToUtf8());
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> texts;
        for (auto& [x, text] : found) texts.push_back(text);
        return texts;
    }
    // Whether a visible sprite of the current scene carries this tag.
    static Sprite* WithTag(int32_t tag) {
        for (Sprite* sprite : SceneStack::CurrentScene()->Sprites())
            if (sprite->tag == tag && sprite->visible) return sprite;
        return nullptr;
    }

    // Outlives the scenes, which the host destroys.
    Session session;
    RegistryTempHive hive;
    SoundLog sounds{hive.Dir()};
    TestHost host;
    std::vector<StubScene*> stubs;
};
