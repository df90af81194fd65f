// TournamentSync: the worker's steps, the messages, the handshake and the bounded wait.
//
// Sections: the limit; the messages; Synchronize; the handshake; Run.
#include "screens/TournamentSync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/scenes/FrameHost.h"
#include "engine/widgets/TextField.h"
#include "platform/Clock.h"
#include "screens/ScreenParts.h"
#include "screens/StatusPanel.h"
#include "screens/TournamentScene.h"
#include "settings/ServerAddress.h"
#include "tournament/CurrentTournament.h"
#include "tournament/HttpClient.h"
#include "tournament/RegistryStore.h"
#include "tournament/ReplyNote.h"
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

// A site over TLS keeps its scheme, so that the player types the address the browser needs.
WString ServiceSiteName() {
    WString address = ServerAddress::Current();
    WString host;
    int32_t port = 80;
    HttpScheme scheme = HttpScheme::kHttp;
    if (!ServerAddress::Parse(address, &host, &port, &scheme)) return address;
    if (scheme == HttpScheme::kHttps)
        return WString(u"https://") + (port == 443 ? host : host + u":" + WString::FromInt(port));
    return port == 80 ? host : host + u":" + WString::FromInt(port);
}

WString ServerAddressText() {
    WString address = ServerAddress::Current();
    WString host;
    int32_t port = 80;
    HttpScheme scheme = HttpScheme::kHttp;
    if (!ServerAddress::Parse(address, &host, &port, &scheme)) return address;
    return (scheme == HttpScheme::kHttps ? WString(u"https://") : WString()) + host + u":" +
           WString::FromInt(port);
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
        case Message::kReplayNotSent:
            return WString(u"ERROR: Replay: ") + id + u" was NOT sent!";
        case Message::kCount:
            break;
    }
    return WString();
}

WString StatusText(Message message, uint32_t tournamentId, const WString& detail) {
    const WString text = MessageText(message, tournamentId);
    return detail.IsEmpty() ? text : text + u"\n" + detail;
}

WString ReasonLine(const WString& reason) {
    if (static_cast<int32_t>(reason.Length()) <= kMaxReasonChars) return reason;
    return reason.Left(kMaxReasonChars) + u"...";
}

WString LockedUntilLine(int32_t until) {
    return WString(u"until ") + ScreenParts::DateTimeText(until);
}

WString UnreachableLine(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::kNoSuchHost:
            return WString(u"No server is named ") + ServerAddressText();
        case HttpFailure::kRefused:
            return ServerAddressText() + u" refused the connection";
        case HttpFailure::kNoAnswer:
        case HttpFailure::kAborted:  // the run's patience ran out first
            return ServerAddressText() + u" did not answer";
        case HttpFailure::kCertificate:
            return ServerAddressText() + u" has an untrusted certificate";
        case HttpFailure::kNoTls:
            return ServerAddressText() + u" did not speak TLS";
        case HttpFailure::kNone:
        case HttpFailure::kOther:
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
// Synchronize

namespace {

// One run's credentials and client, with the ways it ends.
class SyncRun {
public:
    SyncRun(TournamentScene::ClientSlot& client, MessageSink& sink, WString credentials)
        : m_client(client), m_sink(sink), m_credentials(std::move(credentials)) {}
    ~SyncRun() { m_credentials.Wipe(); }

    void Show(Message message, uint32_t tournamentId = 0, const WString& detail = WString()) {
        m_sink.Show(message, tournamentId, detail);
    }
    // What the last request told more about a result that is not Ok: for one that got no reply
    // the server and why, otherwise the reply's lock end or reason. The alias message has none:
    // it names the site already, and with the longest address that fills the screen.
    WString DetailFor(TourResult result) {
        if (result == TourResult::Ok || result == TourResult::NoAlias) return WString();
        HttpClient& client = Client();
        if (client.LastFailure() != HttpFailure::kNone) return UnreachableLine(client.LastFailure());
        const ReplyNote note = TournamentProtocol::ReadReplyNote(client);
        if (result == TourResult::UserLocked && note.lockedForSeconds != ReplyNote::kNotSent) {
            const int64_t until = static_cast<int64_t>(LocalTimeSeconds()) + note.lockedForSeconds;
            return LockedUntilLine(
                static_cast<int32_t>(std::min<int64_t>(until, std::numeric_limits<int32_t>::max())));
        }
        return note.reason.IsEmpty() ? WString() : ReasonLine(note.reason);
    }

    // Closes and releases the client.
    RunEnd End() {
        m_client.Release();
        return RunEnd::kEnded;
    }
    // The gone client found before a request: the message, and the client stays for the
    // waiting side, which releases it once the worker is done.
    RunEnd EndAfterTimeOut() {
        Show(Message::kTimeOut);
        return RunEnd::kTimedOut;
    }

    HttpClient* MakeClient() { return m_client.Create(); }
    bool Gone() const { return m_client.Gone(); }
    HttpClient& Client() { return *m_client.Get(); }
    const WString& Credentials() const { return m_credentials; }

private:
    TournamentScene::ClientSlot& m_client;
    MessageSink& m_sink;
    WString m_credentials;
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
    const WString detail = run.DetailFor(result);
    switch (result) {
        case TourResult::Ok:
            run.Show(Message::kSent, id);
            return SendOutcome::kRemove;
        case TourResult::Expired:
            run.Show(Message::kExpired, id, detail);
            return SendOutcome::kRemove;
        case TourResult::GameInvalid:
            run.Show(Message::kInvalid, id, detail);
            return SendOutcome::kRemove;
        case TourResult::Unavailable:
            run.Show(Message::kUnavailable, id, detail);
            return SendOutcome::kRemove;
        default:
            run.Show(FailureMessage(result), 0, detail);
            return SendOutcome::kStop;
    }
}

}  // namespace

RunEnd Synchronize(const WString& user, const WString& password, TournamentScene::ClientSlot& client,
                   MessageSink& sink) {
    if (user.IsEmpty() || password.IsEmpty()) return RunEnd::kNotRun;
    SyncRun run(client, sink, TournamentProtocol::Credentials(user, password));

    run.Show(Message::kConnecting);
    if (!ConnectToService(*run.MakeClient())) {
        run.Show(Message::kCantOpenConnection);
        return run.End();
    }
    run.Show(Message::kSendingResults);

    // The login check; it also stores the tournaments that are new to the device.
    if (run.Gone()) return run.EndAfterTimeOut();
    const TourResult login = GetTourList(run.Client(), run.Credentials());
    if (login != TourResult::Ok) {
        run.Show(FailureMessage(login), 0, run.DetailFor(login));
        return run.End();
    }
    run.Show(Message::kLoginPassed);
    // Only a server that announces replays is sent any.
    const bool sendReplays = TournamentProtocol::AnnouncesReplays(run.Client());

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
            if (result != TourResult::Ok || !sendReplays) continue;
            if (run.Gone()) return run.EndAfterTimeOut();
            const TourResult replay = SetTourReplay(tournament, run.Client(), run.Credentials());
            if (replay == TourResult::Ok) continue;
            // The results go on: a server out of reach fails the next game's request as well.
            run.Show(Message::kReplayNotSent, tournament.id, run.DetailFor(replay));
        }
        // From the last index down, so that each removal leaves the earlier indexes in place.
        for (auto it = answered.rbegin(); it != answered.rend(); ++it) list.RemoveAt(*it);
    }
    if (error) return run.End();

    if (run.Gone()) return run.EndAfterTimeOut();
    const TourResult fetched = GetTourList(run.Client(), run.Credentials());
    if (fetched != TourResult::Ok) {
        run.Show(FailureMessage(fetched), 0, run.DetailFor(fetched));
        return run.End();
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
            run.Show(FailureMessage(result == TourResult::NoAlias ? TourResult::Failed : result), 0,
                     run.DetailFor(result));
            error = true;
        }
    }
    if (!error) {
        run.Show(Message::kDone);
        RegistryStore store;
        if (store.OpenGameKey()) store.WriteString(u"USER_ALIAS", user);
    }
    return run.End();
}

// ---------------------------------------------------------------------------------------------
// The handshake

namespace {

using Clock = std::chrono::steady_clock;

// The worker and the frame loop take turns through it: the worker posts a message and waits
// until the frame loop has shown it (or posts its end); the frame loop waits for either, shows
// the message and hands the turn back. The mutex orders everything each side did before a
// hand-over with what the other does after it.
class Handshake : public MessageSink {
public:
    // What the frame loop found.
    enum class Mail { kMessage, kEnd, kNone };
    struct Posted {
        Message message = Message::kConnecting;
        uint32_t tournamentId = 0;
        WString detail;
    };

    // Worker: posts the message and waits until the frame loop has shown it.
    void Show(Message message, uint32_t tournamentId, const WString& detail) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_posted = Posted{message, tournamentId, detail};
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_posted; });
    }
    // Worker: the run is over; its last message has been shown.
    void PostEnd(RunEnd end) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_end = end;
        m_changed.notify_all();
    }

    // Frame loop: waits until a message or the end is posted, at most until `until` (without a
    // limit when there is none). The message stays posted until Shown.
    Mail Wait(std::optional<Clock::time_point> until, Posted& posted) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto ready = [&] { return m_posted || m_end; };
        if (until)
            m_changed.wait_until(lock, *until, ready);
        else
            m_changed.wait(lock, ready);
        if (m_posted) {
            posted = *m_posted;
            return Mail::kMessage;
        }
        return m_end ? Mail::kEnd : Mail::kNone;
    }
    // Frame loop: the posted message has had its time; the worker goes on.
    void Shown() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.reset();
        m_changed.notify_all();
    }
    // The worker's end (after Wait answered kEnd).
    RunEnd End() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_end.value_or(RunEnd::kNotRun);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Posted> m_posted;
    std::optional<RunEnd> m_end;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Run

void Run(TournamentScene& scene) {
    TextField* nameField = scene.NameField();
    TextField* passwordField = scene.PasswordField();
    if (!nameField || !passwordField) return;
    const WString user = nameField->GetText();
    WString password = passwordField->GetText();

    TournamentScene::ClientSlot& slot = scene.Client();
    slot.ClearGone();
    Handshake handshake;
    std::thread worker;
    try {
        worker = std::thread([&] { handshake.PostEnd(Synchronize(user, password, slot, handshake)); });
    } catch (const std::system_error&) {
        password.Wipe();
        return;  // no thread: nothing ran, the login panel stays as it is
    }

    // Real time in all, messages included; waits in slices, so that a program that is quitting
    // stops waiting at once. Once the limit has run out the worker is waited for without one.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeLimitMs());
    bool gone = false;
    std::optional<StatusPanel> panel;
    for (;;) {
        std::optional<Clock::time_point> until;
        if (!gone) until = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
        Handshake::Posted posted;
        const Handshake::Mail mail = handshake.Wait(until, posted);
        if (mail == Handshake::Mail::kEnd) break;
        if (mail == Handshake::Mail::kMessage) {
            // The box goes up with the first message.
            if (!panel) panel.emplace(scene, scene.Font());
            panel->SetText(StatusText(posted.message, posted.tournamentId, posted.detail));
            scene.RunFor(MessageMs(posted.message), {.stopOnTap = true, .animate = true});
        }
        // Marked before the turn goes back, so that the worker's next request meets the mark.
        if (!gone && (Clock::now() >= deadline || HostQuitting())) {
            slot.CloseAsGone();
            gone = true;
        }
        if (mail == Handshake::Mail::kMessage) handshake.Shown();
    }
    worker.join();
    password.Wipe();

    const RunEnd end = handshake.End();
    if (panel) panel->Remove();
    if (end == RunEnd::kEnded) {
        scene.CloseLoginPanel();
        scene.RebuildListView();
    }
    // After a time-out the worker has left the client to this side; otherwise it is gone already.
    slot.Release();
    slot.ClearGone();
}

}  // namespace TournamentSync
