// TournamentSync: the worker's steps, the status panel and messages, and the bounded wait.
//
// Sections: the limit; the status panel and the run's ends; Synchronize; Run.
#include "screens/TournamentSync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/resources/TextResources.h"
#include "engine/scenes/FrameHost.h"
#include "engine/widgets/RectWidget.h"
#include "engine/widgets/TextField.h"
#include "engine/widgets/TextLabel.h"
#include "screens/ScreenParts.h"
#include "screens/TournamentScene.h"
#include "tournament/CurrentTournament.h"
#include "tournament/HttpClient.h"
#include "tournament/RegistryStore.h"
#include "tournament/TourResult.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentProtocol.h"
#include "tournament/TournamentRecord.h"

namespace TournamentSync {

// ---------------------------------------------------------------------------------------------
// The limit

namespace {

// Set only on the frame loop thread, before a run starts.
int32_t g_timeLimitMs = 0;

int32_t LimitFromEnvironment() {
    const char* text = std::getenv("QUELLORBIT_SYNC_LIMIT_MS");
    if (!text || !*text) return kDefaultTimeLimitMs;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > kDefaultTimeLimitMs) return kDefaultTimeLimitMs;
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t TimeLimitMs() {
    return g_timeLimitMs > 0 ? g_timeLimitMs : LimitFromEnvironment();
}

void SetTimeLimitMs(int32_t ms) {
    g_timeLimitMs = ms > 0 ? ms : 0;
}

WString ServiceSiteName() {
    WString host;
    int32_t port = 80;
    if (!ParseServerAddress(LoadText(StringIds::kServerHost), &host, &port)) return WString(u"http://");
    return WString(u"http://") + host + u":" + WString::FromInt(port) + u"/";
}

// ---------------------------------------------------------------------------------------------
// The status panel and the run's ends

namespace {

// One synchronisation on the worker: the scene, its status panel, the credentials and the
// client, with the ways a run ends.
class SyncRun {
public:
    SyncRun(TournamentScene& scene, WString credentials)
        : m_scene(scene), m_credentials(std::move(credentials)) {
        m_panel = ScreenParts::AddPanel(&scene, 10, 80, 220, 80, 10000, 0x000000, 255, 0x50BEFA);
        m_label = ScreenParts::AddLabel(&scene, WString(), scene.Font(), 117, 120, 10001, 1, 1, 0);
    }
    ~SyncRun() { m_credentials.Wipe(); }

    // The label's text, then the message's time on the scene's clock; a tap cuts it short and is
    // thrown away.
    void Show(const WString& text, int32_t ms) {
        m_label->SetText(text);
        m_scene.RunFor(ms, {.stopOnTap = true, .animate = true});
    }
    void ShowError(const WString& text) { Show(text, kErrorMs); }

    // Closes and releases the client, removes the status panel, closes the login panel and
    // rebuilds the list view.
    void End() {
        m_scene.Client().Release();
        RemovePanel();
        m_scene.CloseLoginPanel();
        m_scene.RebuildListView();
    }
    // The gone client found before a request: the message, then only the status panel goes; the
    // login panel stays with its fields so that the player can try again.
    void EndAfterTimeOut() {
        ShowError(WString(u"ERROR: TimeOUT!"));
        RemovePanel();
    }

    bool Gone() const { return m_scene.Client().Gone(); }
    HttpClient& Client() { return *m_scene.Client().Get(); }
    const WString& Credentials() const { return m_credentials; }
    TournamentScene& Scene() { return m_scene; }

private:
    void RemovePanel() {
        m_scene.RemoveSprite(m_label);
        m_scene.RemoveSprite(m_panel);
        m_label = nullptr;
        m_panel = nullptr;
    }

    TournamentScene& m_scene;
    WString m_credentials;
    RectWidget* m_panel = nullptr;
    TextLabel* m_label = nullptr;
};

// The message for a result of the login check, the list or a table that is not Ok.
WString FailureMessage(TourResult result) {
    switch (result) {
        case TourResult::LoginFailed:
            return WString(u"ERROR: Login FAILED!");
        case TourResult::UserLocked:
            return WString(u"ERROR: User is LOCKED!");
        case TourResult::NoAlias:
            return WString(u"ERROR: Check Game Alias at ") + ServiceSiteName() + u"!";
        default:
            return WString(u"ERROR: Can't send request!");
    }
}

WString TournamentText(const char16_t* before, uint32_t id, const char16_t* after) {
    return WString(before) + WString::FromInt(static_cast<int32_t>(id)) + after;
}

// How the results loop goes on after one tournament's answer.
enum class SendOutcome { kRemove, kStop };

SendOutcome ShowSendResult(SyncRun& run, TourResult result, uint32_t id) {
    switch (result) {
        case TourResult::Ok:
            run.Show(TournamentText(u"Tournament: ", id, u" has been sent!"), kMessageMs);
            return SendOutcome::kRemove;
        case TourResult::Expired:
            run.ShowError(TournamentText(u"ERROR: Tournament: ", id, u" is EXPIRED!"));
            return SendOutcome::kRemove;
        case TourResult::GameInvalid:
            run.ShowError(TournamentText(u"ERROR: Tournament: ", id, u" is INVALID!"));
            return SendOutcome::kRemove;
        case TourResult::Unavailable:
            run.ShowError(TournamentText(u"ERROR: Tournament: ", id, u" is UNAVAILABLE!"));
            return SendOutcome::kRemove;
        default:
            run.ShowError(FailureMessage(result));
            return SendOutcome::kStop;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Synchronize

void Synchronize(TournamentScene& scene) {
    TextField* nameField = scene.NameField();
    TextField* passwordField = scene.PasswordField();
    if (!nameField || !passwordField) return;
    const WString user = nameField->GetText();
    WString password = passwordField->GetText();
    if (user.IsEmpty() || password.IsEmpty()) {
        password.Wipe();
        return;
    }
    SyncRun run(scene, TournamentProtocol::Credentials(user, password));
    password.Wipe();

    run.Show(WString(u"Connecting..."), kMessageMs);
    HttpClient* client = scene.Client().Create();
    if (!ConnectToService(*client)) {
        run.ShowError(WString(u"ERROR: Can't open connection!"));
        run.End();
        return;
    }
    run.Show(WString(u"Sending results..."), kMessageMs);

    // The login check; it also stores the tournaments that are new to the device.
    if (run.Gone()) return run.EndAfterTimeOut();
    const TourResult login = GetTourList(run.Client(), run.Credentials());
    if (login != TourResult::Ok) {
        run.ShowError(FailureMessage(login));
        run.End();
        return;
    }
    run.Show(WString(u"Login Passed!"), kMessageMs);

    // The results; the answered tournaments are removed only after the loop.
    bool error = false;
    {
        TournamentList list;
        list.Load(TournamentsPath());
        std::vector<int32_t> answered;
        for (int32_t i = 0; i < list.Count() && !error; ++i) {
            const TournamentRecord& tournament = *list.RecordAt(i);
            if (tournament.id == 0) continue;
            if (run.Gone()) return run.EndAfterTimeOut();
            const TourResult result = SetTourGame(tournament, run.Client(), run.Credentials());
            if (ShowSendResult(run, result, tournament.id) == SendOutcome::kRemove)
                answered.push_back(i);
            else
                error = true;
        }
        // From the last index down, so that each removal leaves the earlier indexes in place.
        for (auto it = answered.rbegin(); it != answered.rend(); ++it) list.RemoveAt(*it);
    }
    if (error) {
        run.End();
        return;
    }

    if (run.Gone()) return run.EndAfterTimeOut();
    const TourResult fetched = GetTourList(run.Client(), run.Credentials());
    if (fetched != TourResult::Ok) {
        run.ShowError(FailureMessage(fetched));
        run.End();
        return;
    }
    run.Show(WString(u"Tournaments have been received!"), kMessageMs);

    // The tables; an error does not stop the others.
    {
        TournamentList list;
        list.Load(TournamentsPath());
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TournamentRecord& tournament = *list.RecordAt(i);
            if (tournament.id == 0) continue;
            if (run.Gone()) return run.EndAfterTimeOut();
            const TourResult result = GetTourTable(tournament, run.Client(), run.Credentials());
            if (result == TourResult::Ok) continue;
            run.ShowError(FailureMessage(result == TourResult::NoAlias ? TourResult::Failed : result));
            error = true;
        }
    }
    if (!error) {
        run.ShowError(WString(u"Synchronization has been done!"));
        RegistryStore store;
        if (store.OpenGameKey()) store.WriteString(u"USER_ALIAS", user);
    }
    run.End();
}

// ---------------------------------------------------------------------------------------------
// Run

void Run(TournamentScene& scene) {
    TournamentScene::ClientSlot& slot = scene.Client();
    slot.ClearGone();

    // The worker's end, told to the waiting side.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread worker;
    try {
        worker = std::thread([&] {
            Synchronize(scene);
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_one();
        });
    } catch (const std::system_error&) {
        return;  // no thread: nothing ran, the login panel stays as it is
    }

    // Real time, in slices, so that a program that is quitting stops waiting at once.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeLimitMs());
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (done || now >= deadline) break;
            const FrameHost* host = GetFrameHost();
            if (host && host->IsQuitting()) break;
            const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50));
            finished.wait_for(lock, slice, [&] { return done; });
        }
        ended = done;
    }
    if (!ended) slot.CloseAsGone();
    worker.join();
    // After a time-out the worker has left the client to this side; otherwise it is gone already.
    slot.Release();
    slot.ClearGone();
}

}  // namespace TournamentSync
