// TournamentFixture: the tournament screen under test, with stored tournaments and games, the
// login panel's typing, and a frame host that notes every status message the synchronisation
// shows (its text, the tick it first appeared, how long it stayed, the thread that drew it) and
// can tap or stall at a chosen message, as a player or a slow machine would.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScreensFixture.h"
#include "engine/resources/ResourceCache.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextField.h"
#include "screens/StartScene.h"
#include "screens/StatusPanel.h"
#include "screens/TournamentScene.h"
#include "screens/TournamentSync.h"

// Wraps the test host: forwards the frames and notes the status label's text on each of them.
class StatusRecorder : public FrameHost {
public:
    struct Message {
        std::string text;
        int32_t firstTick = 0;
        int32_t shownMs = 0;     // frames the text was on screen x the frame period
        std::thread::id thread;  // the thread that presented its first frame
    };

    explicit StatusRecorder(TestHost& host) : m_host(host) {}

    KitSurface* BackBuffer() override { return m_host.BackBuffer(); }
    bool IsQuitting() const override { return quitting.load(); }
    void PresentFrame() override {
        m_host.PresentFrame();
        const std::string text = StatusText();
        if (text.empty()) return;
        if (messages.empty() || messages.back().text != text || m_lastFrameHadNone)
            messages.push_back({text, TestHost::Now(), 0, std::this_thread::get_id()});
        messages.back().shownMs += TestHost::kFramePeriod;
        m_lastFrameHadNone = false;
        if (onMessage) onMessage(messages.back());
    }

    // The status panel's lines on the current scene, top first and joined by "\n"; empty when
    // there is no status panel.
    static std::string StatusText() {
        Scene* scene = SceneStack::CurrentScene();
        if (!scene) return {};
        std::vector<TextLabel*> lines;
        for (Sprite* sprite : scene->Sprites())
            if (sprite->layer == StatusPanel::kTextLayer)
                if (auto* label = dynamic_cast<TextLabel*>(sprite)) lines.push_back(label);
        std::sort(lines.begin(), lines.end(), [](TextLabel* a, TextLabel* b) { return a->top < b->top; });
        std::string text;
        for (TextLabel* line : lines) text += (text.empty() ? "" : "\n") + line->GetText().ToUtf8();
        return text;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Message& message : messages) texts.push_back(message.text);
        return texts;
    }

    std::vector<Message> messages;
    // The application is ending (set while a message shows, read by the side that waits).
    std::atomic<bool> quitting{false};
    // Called on every frame that shows a message (on the thread that presents it).
    std::function<void(const Message&)> onMessage;

private:
    TestHost& m_host;
    bool m_lastFrameHadNone = true;
};

class TournamentFixture : public ScreensFixture {
protected:
    // Buttons of the list view and the login panel.
    static constexpr int32_t kSyncX = 90, kSyncY = 299;
    static constexpr int32_t kHofX = 170, kHofY = 299;
    static constexpr int32_t kPlayX = 215, kPlayY = 299;
    static constexpr int32_t kMenuX = 25, kMenuY = 299;
    static constexpr int32_t kFirstArrowX = 207, kSecondArrowX = 227, kArrowY = 15;
    static constexpr int32_t kPanelSyncX = 150, kPanelSyncY = 243;
    static constexpr int32_t kCancelX = 40, kCancelY = 243;
    static constexpr int32_t kPasswordX = 150, kPasswordY = 90;

    TournamentFixture() : recorder(host) {
        session.clickSound = GetSound(StartScene::kClickSound, u"WAVE");
        scene = host.Register<TournamentScene>(session);
        SetFrameHost(&recorder);
    }
    ~TournamentFixture() override {
        TournamentSync::SetTimeLimitMs(0);
        SetFrameHost(&host);
    }

    static int32_t RowY(int32_t row) { return 38 + 19 * row; }

    void Open() {
        while (SceneStack::CurrentScene()) SceneStack::CloseCurrent();
        host.Push(SceneIds::kTournaments);
        host.RunFrames(2);
    }

    // Seconds as the game's clock counts them for a local date and time.
    static int32_t LocalSeconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
        std::tm fields{};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_isdst = -1;
        return static_cast<int32_t>(std::mktime(&fields));
    }

    static TournamentRecord* StoreTournament(TournamentList& list, uint32_t id, const char16_t* title,
                                             int32_t end = 0, const char16_t* player = u"ann") {
        TournamentRecord record;
        record.id = id;
        record.title = WString(title);
        record.player = WString(player);
        record.start = 1767000000;
        record.end = end;
        record.seed = id * 7;
        return list.AddOrUpdate(record);
    }
    static void StoreTournament(uint32_t id, const char16_t* title, int32_t end = 0,
                                const char16_t* player = u"ann") {
        TournamentList list;
        list.Load(TournamentsPath());
        StoreTournament(list, id, title, end, player);
    }
    // Moves the start of stored tournament `id`.
    static void SetStart(uint32_t id, int32_t start) {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord record = *list.FindById(id);
        record.start = start;
        list.AddOrUpdate(record);
    }
    // A stored game of tournament `id` under `player`, with a log.
    static void StoreGame(uint32_t id, const char16_t* player, uint32_t score, const char16_t* log) {
        TournamentList list;
        list.Load(TournamentsPath());
        ScoreTable table;
        table.Load(*list.FindById(id));
        ScoreRecord* record = new ScoreRecord();
        record->playerName = WString(player);
        record->score = score;
        record->date = 3600;
        record->log = WString(log);
        table.Insert(record);
        table.Save();
    }
    static std::vector<uint32_t> StoredIds() {
        TournamentList list;
        list.Load(TournamentsPath());
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list.RecordAt(i)->id);
        return ids;
    }
    static std::string StoredString(const char16_t* name) {
        WString value(u"<none>");
        GameKey().ReadString(WString(name), value);
        return value.ToUtf8();
    }

    // Characters through the scene's queue, as the window thread delivers typing.
    void Type(const std::string& text) {
        for (unsigned char c : text) scene->QueueChar(c);
        host.Frame();
    }
    void Key(int32_t key) {
        scene->QueueKey(key, true);
        scene->QueueKey(key, false);
        host.RunFrames(2);
    }
    void Wheel(int32_t steps) {
        scene->QueueWheel(steps);
        host.RunFrames(2);
    }
    // Opens the login panel, types the user name (after clearing the field) and the password.
    void EnterLogin(const std::string& user, const std::string& password) {
        TapAndSettle(kSyncX, kSyncY);
        ASSERT_TRUE(scene->LoginMode());
        for (int i = 0; i < 40; ++i) scene->QueueChar(8);
        Type(user);
        Key(TournamentScene::kKeyTab);
        Type(password);
    }
    // The login panel's Synchronize...: the whole run happens inside this frame.
    void Synchronize() { TapAndSettle(kPanelSyncX, kPanelSyncY, 2); }

    // The texts of the rows of the list view, top first.
    std::vector<std::string> RowTexts() const {
        std::vector<std::string> rows;
        for (int32_t i = 0; i < TournamentScene::kRowsShown; ++i) {
            auto texts = TextsAt(RowY(i));
            if (texts.empty()) break;
            rows.push_back(texts[0]);
        }
        return rows;
    }
    // Which rows are green.
    std::vector<int32_t> GreenRows() const {
        std::vector<int32_t> rows;
        for (Sprite* sprite : scene->ScreenSprites())
            if (sprite->tag >= TournamentScene::kFirstRowTag)
                if (auto* rect = dynamic_cast<RectWidget*>(sprite))
                    if (rect->GetFillColor() == 0x0FA300)
                        rows.push_back(sprite->tag - TournamentScene::kFirstRowTag);
        return rows;
    }

    StatusRecorder recorder;
    TournamentScene* scene = nullptr;
};
