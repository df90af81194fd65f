// TournamentSync: the worker's steps, the status panel and messages, and the bounded wait.
//
// Sections: the limit; the messages; the status panel and the run's ends; Synchronize; Run.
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
#include "engine/widgets/TextField.h"
#include "screens/StatusPanel.h"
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

// ---------------------------------------------------------------------------------------------
// The messages

WString ServiceSiteName() {
    const WString address = LoadText(StringIds::kServerHost);
    WString host;
    int32_t port = 80;
    if (!ParseServerAddress(address, &host, &port)) return address;
    return port == 80 ? host : host + u":" + WString::FromInt(port);
}

WString MessageText(Message message, uint32_t tournamentId) {
    const WString id = WString::FromUnsigned(tournamentId);
    switch (message) {
        case Message::kConnecting:
            return WString(u"Connecting...");
        case Message::kSendingResults:
            return WString(u"Sending results...");
        case Message::kCantOpenConnection:
            return WString(u"ERROR: Can't open connection!");
        case Message::kLoginPassed:
            return WString(u"Login Passed!");
        case Message::kLoginFailed:
            return WString(u"ERROR: Login FAILED!");
        case Message::kUserLocked:
            return WString(u"ERROR: User is LOCKED!");
        case Message::kCheckAlias:
            return WString(u"ERROR: Check Game Alias at ") + ServiceSiteName() + u"!";
        case Message::kCantSendRequest:
            return WString(u"ERROR: Can't send request!");
        case Message::kSent:
            return WString(u"Tournament: ") + id + u" has been sent!";
        case Message::kExpired:
            return WString(u"ERROR: Tournament: ") + id + u" is EXPIRED!";
        case Message::kInvalid:
            return WString(u"ERROR: Tournament: ") + id + u" is INVALID!";
        case Message::kUnavailable:
            return WString(u"ERROR: Tournament: ") + id + u" is UNAVAILABLE!";
        case Message::kReceived:
            return WString(u"Tournaments have been received!");
        case Message::kDone:
            return WString(u"Synchronization has been done!");
        case Message::kTimeOut:
            return WString(u"ERROR: TimeOUT!");
        case Message::kCount:
            break;
    }
    return WString();
}

int32_t MessageMs(Message message) {
    switch (message) {
        case Message::kConnecting:
        case Message::kSendingResults:
        case Message::kLoginPassed:
        case Message::kSent:
        case Message::kReceived:
            return kMessageMs;
        default:
            return kErrorMs;
    }
}

// ---------------------------------------------------------------------------------------------
// The status panel and the run's ends

namespace {

// One synchronisation on the worker: the scene, its status panel, the credentials and the
// client, with the ways a run ends.
class SyncRun {
public:
    SyncRun(TournamentScene& scene, WString credentials)
        : m_scene(scene), m_credentials(std::move(credentials)), m_panel(scene, scene.Font()) {}
    ~SyncRun() { m_credentials.Wipe(); }

    // The message, then its time on the scene's clock; a tap cuts it short and is thrown away.
    void Show(Message message, uint32_t tournamentId = 0) {
        m_panel.SetText(MessageText(message, tournamentId));
        m_scene.RunFor(MessageMs(message), {.stopOnTap = true, .animate = true});
    }

    // Closes and releases the client, removes the status panel, closes the login panel and
    // rebuilds the list view.
    void End() {
        m_scene.Client().Release();
        m_panel.Remove();
        m_scene.CloseLoginPanel();
        m_scene.RebuildListView();
    }
    // The gone client found before a request: the message, then only the status panel goes; the
    // login panel stays with its fields so that the player can try again.
    void EndAfterTimeOut() {
        Show(Message::kTimeOut);
        m_panel.Remove();
    }

    bool Gone() const { return m_scene.Client().Gone(); }
    HttpClient& Client() { return *m_scene.Client().Get(); }
    const WString& Credentials() const { return m_credentials; }

private:
    TournamentScene& m_scene;
    WString m_credentials;
    StatusPanel m_panel;
};

// The message for a result of the login check, the list or a table that is not Ok.
Message FailureMessage(TourResult result) {
    switch (result) {
        case TourResult::LoginFailed:
            return Message::kLoginFailed;
        case TourResult::UserLocked:
            return Message::kUserLocked;
        case TourResult::NoAlias:
            return Message::kCheckAlias;
        default:
            return Message::kCantSendRequest;
    }
}

// How the results loop goes on after one tournament's answer.
enum class SendOutcome { kRemove, kStop };

SendOutcome ShowSendResult(SyncRun& run, TourResult result, uint32_t id) {
    switch (result) {
        case TourResult::Ok:
            run.Show(Message::kSent, id);
            return SendOutcome::kRemove;
        case TourResult::Expired:
            run.Show(Message::kExpired, id);
            return SendOutcome::kRemove;
        case TourResult::GameInvalid:
            run.Show(Message::kInvalid, id);
            return SendOutcome::kRemove;
        case TourResult::Unavailable:
            run.Show(Message::kUnavailable, id);
            return SendOutcome::kRemove;
        default:
            run.Show(FailureMessage(result));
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

    run.Show(Message::kConnecting);
    HttpClient* client = scene.Client().Create();
    if (!ConnectToService(*client)) {
        run.Show(Message::kCantOpenConnection);
        run.End();
        return;
    }
    run.Show(Message::kSendingResults);

    // The login check; it also stores the tournaments that are new to the device.
    if (run.Gone()) return run.EndAfterTimeOut();
    const TourResult login = GetTourList(run.Client(), run.Credentials());
    if (login != TourResult::Ok) {
        run.Show(FailureMessage(login));
        run.End();
        return;
    }
    run.Show(Message::kLoginPassed);

    // The results; the answered tournaments are removed only after the loop.
    bool error = false;
    {
        TournamentList list;
        list.Load(TournamentsPath());
        std::vector<int32_t> answered;
        for (int32_t i = 0; i < list.Count() && !error; ++i) {
            const TournamentRecord& tournament = *list.RecordAt(i);
            if (tournament.id == 0) continue;
            // Not started: the server would refuse its game, and the answer would remove it.
            if (!TournamentStarted(tournament, LocalTimeSeconds())) continue;
            // Nothing to send: nothing to report either; it goes and the list brings it back fresh.
            if (!HasGameToSend(tournament)) {
                answered.push_back(i);
                continue;
            }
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
        run.Show(FailureMessage(fetched));
        run.End();
        return;
    }
    run.Show(Message::kReceived);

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
            run.Show(FailureMessage(result == TourResult::NoAlias ? TourResult::Failed : result));
            error = true;
        }
    }
    if (!error) {
        run.Show(Message::kDone);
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
