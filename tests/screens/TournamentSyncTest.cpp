// Synchronisation against the loopback server: the messages with their texts and times, the
// results loop and its removals, the list and the tables, the login panel at each end, the time
// limit's two ways (an aborted request, the gone client found before a request), a tap that cuts
// a message short, and the password kept out of the hive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TournamentFixture.h"
#include "screens/StatusPanel.h"
#include "settings/ServerAddress.h"
#include "support/LoopbackHttpServer.h"

namespace {

using Step = LoopbackHttpServer::Step;
using Texts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "s3cret-Pw";

std::string ListReply(const std::string& records) {
    return "STATE=OK%ALIAS=ann%\n<br>" + records;
}
std::string ListRecord(int id, const char* title) {
    return std::to_string(id) + "#_" + title + "#_-#_7#_-1#_-#_" + std::to_string(id * 11) + "\n<br>";
}
const std::string kTableReply = "STATE=OK%\n<br>bob#_700#_0.5\n<br>cy#_300#_1\n<br>";

// A shown text's first line, and the lines after it joined as the text they were broken from.
std::pair<std::string, std::string> FirstLineAndRest(const std::string& shown) {
    const size_t end = shown.find('\n');
    std::string rest = end == std::string::npos ? std::string() : shown.substr(end + 1);
    std::replace(rest.begin(), rest.end(), '\n', ' ');
    return {shown.substr(0, end), rest};
}

// Texts without the panel's line breaks.
Texts Flat(Texts texts) {
    for (std::string& text : texts) std::replace(text.begin(), text.end(), '\n', ' ');
    return texts;
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TournamentSyncTest : public TournamentFixture {
protected:
    void SetUp() override {
        RegisterStubs({SceneIds::kMenu, SceneIds::kGame, SceneIds::kHallOfFame});
        UseServer(server.Address());
    }
    static void UseServer(const std::string& address) {
        ServerAddress::SetOverride(WString::FromNarrow(address.c_str()));
    }
    // Opens the screen, logs in as ann and runs one synchronisation.
    void Run() {
        Open();
        EnterLogin("ann", kPassword);
        recorder.messages.clear();
        Synchronize();
    }
    std::vector<int32_t> Times() const {
        std::vector<int32_t> times;
        for (const auto& message : recorder.messages) times.push_back(message.shownMs);
        return times;
    }
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const auto& request : server.Requests()) {
            const size_t at = request.body.find("cmd=");
            std::string command = request.body.substr(at + 4, request.body.find("&", at) - at - 4);
            const size_t tour = request.body.find("&tour=");
            if (tour != std::string::npos)
                command += " " + request.body.substr(tour + 6, request.body.find("&", tour + 1) - tour - 6);
            commands.push_back(command);
        }
        return commands;
    }
    // The panel is gone and the list view is back.
    void ExpectListView() const {
        EXPECT_FALSE(scene->LoginMode());
        EXPECT_EQ(OnScreenKeyboard::Instance(), nullptr);
        EXPECT_TRUE(scene->PanelSprites().IsEmpty());
        EXPECT_TRUE(StatusRecorder::StatusText().empty());
        EXPECT_EQ(scene->Client().Get(), nullptr);
        EXPECT_FALSE(scene->Client().Gone());
    }

    LoopbackHttpServer server;
};

}  // namespace

TEST_F(TournamentSyncTest, ACompleteRunSendsRemovesFetchesAndRemembersTheUser) {
    StoreTournament(5, u"Five");
    StoreGame(5, u"ann", 900, u"A15/22/A546/");
    StoreGame(5, u"ann", 400, u"A15/");
    StoreTournament(9, u"Nine");  // no game: nothing to report; removed, not listed, not received
    server.Then(Step::Reply(ListReply(ListRecord(5, "Five") + ListRecord(6, "Six"))));
    server.Then(Step::Reply("STATE=OK%"));
    server.Then(Step::Reply(ListReply(ListRecord(5, "Five again") + ListRecord(6, "Six"))));
    server.Then(Step::Reply(kTableReply));
    server.Then(Step::Reply(kTableReply));
    Run();

    EXPECT_EQ(recorder.Texts(),
              Texts({"Connecting...", "Sending results...", "Login Passed!", "Tournament: 5 has been sent!",
                     "Tournaments have been received!", "Synchronization has been done!"}));
    EXPECT_EQ(Times(), std::vector<int32_t>({1000, 1000, 1000, 1000, 1000, 3000}));
    // Drawn by the frame loop (this thread), not by the worker.
    for (const auto& message : recorder.messages) EXPECT_EQ(message.thread, std::this_thread::get_id());
    EXPECT_EQ(Commands(),
              Texts({"getTourList", "setTourGame 5", "getTourList", "getTourTable 5", "getTourTable 6"}));
    const std::string game = server.Requests()[1].body;
    EXPECT_NE(game.find("&score=900&log=A15/22/A546/&"), std::string::npos) << game;
    EXPECT_EQ(game.find("login=ann&pass=s3cret-Pw&"), 0u) << game;

    ExpectListView();
    EXPECT_EQ(StoredIds(), std::vector<uint32_t>({0, 5, 6}));
    // Received again with a fresh start: the stored games went with the removal; the table is
    // the server's.
    TournamentList list;
    list.Load(TournamentsPath());
    EXPECT_EQ(list.FindById(5)->title, WString(u"Five again"));
    ScoreTable table;
    table.Load(*list.FindById(5));
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.RecordAt(0)->playerName, WString(u"bob"));
    EXPECT_EQ(RowTexts().size(), 3u);
    EXPECT_EQ(StoredString(u"USER_ALIAS"), "ann");

    // The next login shows the name that was used, and an empty password.
    TapAndSettle(kSyncX, kSyncY);
    EXPECT_EQ(scene->NameField()->GetText().ToUtf8(), "ann");
    EXPECT_TRUE(scene->PasswordField()->GetText().IsEmpty());
    // Nothing in the hive's folder (the hive, its journal, the sound log) holds the password.
    for (const auto& entry : std::filesystem::directory_iterator(hive.Dir()))
        EXPECT_EQ(FileText(entry.path().string()).find(kPassword), std::string::npos) << entry.path();
}

TEST_F(TournamentSyncTest, ALoginCheckThatFailsShowsItsMessageEndsTheRunAndChangesNothing) {
    const struct {
        const char* reply;
        std::string message;
    } cases[] = {
        {"STATE=LOGIN_FAILED%", "ERROR: Login FAILED!"},
        {"STATE=USER_LOCKED%", "ERROR: User is LOCKED!"},
        // The address on a line of its own: the one thing the player needs.
        {"STATE=USER_NO_ALIAS%", "ERROR: Check Game Alias at\n" + server.Address() + "!"},
        {"<html>Not Found</html>", "ERROR: Can't send request!"},
    };
    StoreTournament(5, u"Five");
    StoreGame(5, u"ann", 900, u"A15/");
    for (const auto& c : cases) {
        server.Then(Step::Reply(c.reply));
        const size_t before = server.Requests().size();
        Run();
        EXPECT_EQ(recorder.Texts(), Texts({"Connecting...", "Sending results...", c.message})) << c.reply;
        EXPECT_EQ(Times(), std::vector<int32_t>({1000, 1000, 3000})) << c.reply;
        EXPECT_EQ(server.Requests().size(), before + 1) << c.reply;
        ExpectListView();
        EXPECT_EQ(StoredIds(), std::vector<uint32_t>({0, 5})) << c.reply;
        EXPECT_EQ(StoredString(u"USER_ALIAS"), "<none>") << c.reply;
    }
}

TEST_F(TournamentSyncTest, AnswersForTournamentsRemoveThemAfterTheLoopAndAnErrorStopsIt) {
    // Stored: the local table, 5 with a game of ann's, 8 without one. The server lists only 8.
    const struct {
        const char* answerFor5;
        const char* message;
        bool removes;  // an answer for the tournament: it goes, and the run goes on
    } cases[] = {
        {"STATE=EXPIRED%", "ERROR: Tournament: 5 is EXPIRED!", true},
        {"STATE=GAME_INVALID%", "ERROR: Tournament: 5 is INVALID!", true},
        // The server's reason on the lines below the message.
        {"STATE=GAME_INVALID%REASON=the game ended before the tournament's start%",
         "ERROR: Tournament: 5 is INVALID!\nthe game ended before the\ntournament's start", true},
        {"STATE=GAME_UNAVAILABLE%", "ERROR: Tournament: 5 is\nUNAVAILABLE!", true},
        {"STATE=USER_LOCKED%", "ERROR: User is LOCKED!", false},
        {"STATE=LOGIN_FAILED%", "ERROR: Login FAILED!", false},
        {"STATE=WHAT%", "ERROR: Can't send request!", false},
    };
    for (const auto& c : cases) {
        {
            TournamentList list;
            list.Load(TournamentsPath());
            for (int32_t i = list.Count() - 1; i >= 0; --i)
                if (list.RecordAt(i)->id != 0) list.RemoveAt(i);
        }
        StoreTournament(5, u"Five");
        StoreGame(5, u"ann", 900, u"A15/");
        StoreTournament(8, u"Eight");
        server.Then(Step::Reply(ListReply(ListRecord(8, "Eight"))));
        server.Then(Step::Reply(c.answerFor5));
        if (c.removes) {
            server.Then(Step::Reply(ListReply(ListRecord(8, "Eight"))));
            server.Then(Step::Reply(kTableReply));
        }
        Run();
        Texts expected = {"Connecting...", "Sending results...", "Login Passed!", c.message};
        if (c.removes) {
            // 8 has no game: nothing is sent or shown for it; it goes and comes back.
            for (const char* next : {"Tournaments have been received!", "Synchronization has been done!"})
                expected.push_back(next);
        }
        EXPECT_EQ(recorder.Texts(), expected) << c.answerFor5;
        EXPECT_EQ(recorder.messages[3].shownMs, 3000) << c.answerFor5;
        // Removed only after the loop, and only when the run got that far; 8 comes back.
        EXPECT_EQ(StoredIds(), c.removes ? std::vector<uint32_t>({0, 8}) : std::vector<uint32_t>({0, 5, 8}))
            << c.answerFor5;
        EXPECT_EQ(StoredString(u"USER_ALIAS"), c.removes ? "ann" : "<none>") << c.answerFor5;
        ExpectListView();
        GameKey().WriteString(u"USER_ALIAS", u"<none>");
    }
}

TEST_F(TournamentSyncTest, OnlyAGameReallySentIsReportedAsSent) {
    StoreTournament(5, u"No game");
    StoreTournament(6, u"Other name");
    StoreGame(6, u"bob", 900, u"A15/");
    StoreTournament(7, u"Empty log");
    StoreGame(7, u"ann", 900, u"");
    StoreGame(7, u"ann", 400, u"A15/");  // a lower game of the player is not tried
    StoreTournament(4294967295u, u"Huge");
    StoreGame(4294967295u, u"ann", 900, u"A15/");
    server.Then(Step::Reply(ListReply("")));
    server.Then(Step::Reply("STATE=OK%"));
    server.Then(Step::Reply(ListReply("")));
    Run();
    // The id unsigned, as it is stored and sent.
    EXPECT_EQ(recorder.Texts(), Texts({"Connecting...", "Sending results...", "Login Passed!",
                                       "Tournament: 4294967295 has been\nsent!",
                                       "Tournaments have been received!", "Synchronization has been done!"}));
    EXPECT_EQ(Commands(), Texts({"getTourList", "setTourGame 4294967295", "getTourList"}));
    ExpectListView();
}

// The list of the project's own server announces replays in its head; only then does an accepted
// game's replay follow it, and without the announcement every request is as it always was.
TEST_F(TournamentSyncTest, AnAcceptedGamesReplayGoesOnlyToAServerThatAnnouncesReplays) {
    const std::vector<uint8_t> replay = {0x51, 0x4F, 0xFB, 0xFF, 0x00, 0x3E, 0x3F};  // "UU_7_wA-Pw"
    const auto store = [&] {
        {
            TournamentList list;
            list.Load(TournamentsPath());
            for (int32_t i = list.Count() - 1; i >= 0; --i)
                if (list.RecordAt(i)->id != 0) list.RemoveAt(i);
        }
        // 5 is accepted, 6 expired, 7 accepted without a replay kept.
        for (uint32_t id : {5u, 6u, 7u}) {
            StoreTournament(id, u"T");
            StoreGame(id, u"ann", 900 + id, u"A15/");
        }
        for (uint32_t id : {5u, 6u}) {
            TournamentList list;
            list.Load(TournamentsPath());
            ScoreTable table;
            table.Load(*list.FindById(id));
            table.RecordAt(0)->replay = replay;
            table.Save();
        }
    };
    const std::string announced = "STATE=OK%ALIAS=ann%REPLAYS=1%\n<br>";
    // A title that reads like the field is no announcement.
    const std::string notAnnounced = ListReply("8#_x%REPLAYS=1%#_-#_7#_-1#_-#_1\n<br>");
    const std::string flatOk = "STATE=OK%";
    const auto scriptRun = [&](const std::string& list, const std::string& replayAnswer) {
        server.Then(Step::Reply(list));
        server.Then(Step::Reply(flatOk));
        if (!replayAnswer.empty()) server.Then(Step::Reply(replayAnswer));
        server.Then(Step::Reply("STATE=EXPIRED%"));
        server.Then(Step::Reply(flatOk));
        server.Then(Step::Reply(ListReply("")));
    };
    const Texts sentRun = {"Connecting...",
                           "Sending results...",
                           "Login Passed!",
                           "Tournament: 5 has been sent!",
                           "ERROR: Tournament: 6 is EXPIRED!",
                           "Tournament: 7 has been sent!",
                           "Tournaments have been received!",
                           "Synchronization has been done!"};
    const std::string credentials = std::string("login=ann&pass=") + kPassword + "&";
    const Texts unchangedBodies = {
        credentials + "cmd=getTourList&productid=5",
        credentials + "cmd=setTourGame&tour=5&score=905&log=A15/&time=0.041667&productid=5",
        credentials + "cmd=setTourGame&tour=6&score=906&log=A15/&time=0.041667&productid=5",
        credentials + "cmd=setTourGame&tour=7&score=907&log=A15/&time=0.041667&productid=5",
        credentials + "cmd=getTourList&productid=5"};
    const auto bodies = [&](size_t from) {
        Texts all;
        for (size_t i = from; i < server.Requests().size(); ++i) all.push_back(server.Requests()[i].body);
        return all;
    };

    // Without the announcement: the requests byte for byte as before, no replay among them.
    store();
    scriptRun(notAnnounced, "");
    Run();
    EXPECT_EQ(Flat(recorder.Texts()), sentRun);
    EXPECT_EQ(bodies(0), unchangedBodies);

    // Announced, and the replay taken: sent right after its accepted game, nothing shown for it.
    const struct {
        const char* answer;
        std::string shown;  // the replay's message, empty when none
    } cases[] = {
        {"STATE=OK%VERIFY=pending%", ""},
        {"STATE=OK%VERIFY=resent%", ""},
        {"STATE=GAME_INVALID%REASON=this game's replays were sent too often%",
         "ERROR: Replay: 5 was NOT sent! this game's replays were sent too often"},
        {"STATE=BAD_REQUEST%", "ERROR: Replay: 5 was NOT sent!"},
    };
    for (const auto& c : cases) {
        store();
        const size_t from = server.Requests().size();
        scriptRun(announced, c.answer);
        Run();
        Texts expected = sentRun;
        if (!c.shown.empty()) expected.insert(expected.begin() + 4, c.shown);
        // Compared without the panel's line breaks.
        EXPECT_EQ(Flat(recorder.Texts()), Flat(expected)) << c.answer;
        Texts want = unchangedBodies;
        want.insert(want.begin() + 2,
                    credentials + "cmd=setTourReplay&tour=5&score=905&replay=UU_7_wA-Pw&productid=5");
        EXPECT_EQ(bodies(from), want) << c.answer;
        if (!c.shown.empty()) {
            ASSERT_GT(recorder.messages.size(), 4u);
            EXPECT_EQ(recorder.messages[4].shownMs, 3000) << c.answer;
        }
        ExpectListView();
        EXPECT_EQ(StoredIds(), std::vector<uint32_t>({0})) << c.answer;
    }
}

TEST_F(TournamentSyncTest, ATournamentThatHasNotStartedKeepsItsStoredGameUnsent) {
    StoreTournament(5, u"Soon");
    SetStart(5, LocalTimeSeconds() + 2 * 86400);
    StoreGame(5, u"ann", 900, u"A15/");
    StoreTournament(6, u"Running");
    StoreGame(6, u"ann", 800, u"A15/22/");
    const std::string list = ListReply("5#_Soon#_-#_7#_2#_-#_55\n<br>" + ListRecord(6, "Running"));
    server.Then(Step::Reply(list));
    server.Then(Step::Reply("STATE=OK%"));
    server.Then(Step::Reply(list));
    server.Then(Step::Reply("STATE=OK%"));  // nobody has played it yet
    server.Then(Step::Reply(kTableReply));
    Run();
    EXPECT_EQ(Commands(),
              Texts({"getTourList", "setTourGame 6", "getTourList", "getTourTable 5", "getTourTable 6"}));
    EXPECT_EQ(recorder.Texts(),
              Texts({"Connecting...", "Sending results...", "Login Passed!", "Tournament: 6 has been sent!",
                     "Tournaments have been received!", "Synchronization has been done!"}));
    // Kept, with the game, for a synchronisation after its start.
    EXPECT_EQ(StoredIds(), std::vector<uint32_t>({0, 5, 6}));
    TournamentList stored;
    stored.Load(TournamentsPath());
    ScoreTable table;
    table.Load(*stored.FindById(5));
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.RecordAt(0)->playerName, WString(u"ann"));
    EXPECT_EQ(table.RecordAt(0)->log, WString(u"A15/"));
    ExpectListView();
}

TEST_F(TournamentSyncTest, EveryStatusMessageFitsThePanelWithTheLongestAddressIdAndDetail) {
    // The longest address the game takes, in its widest letter; the widest id; the longest
    // reason our server sends (200 characters, cut to 120 and "..."), a real one, the widest
    // date, and every way a server cannot be reached.
    const std::string host(255, 'W');
    UseServer("https://" + host + ":65535");
    Open();
    const WString longReason = WString::FromUtf8(std::string(200, 'W'));
    const int32_t latest = LocalSeconds(2037, 12, 28, 23, 58);
    using TournamentSync::Message;
    const std::vector<WString> reasons = {
        TournamentSync::ReasonLine(longReason),
        TournamentSync::ReasonLine(u"the game arrived after the tournament's end and its grace period"),
    };
    // Every message alone, and each error with the details it can get: a reason with every
    // answer that refuses, the lock's end with the lock, the network's word with a request that
    // got no reply.
    std::vector<std::pair<WString, WString>> texts;
    for (int32_t m = 0; m < static_cast<int32_t>(Message::kCount); ++m) {
        const Message message = static_cast<Message>(m);
        const WString text = TournamentSync::MessageText(message, 4294967295u);
        texts.emplace_back(text, WString());
        std::vector<WString> details;
        switch (message) {
            case Message::kCantSendRequest:
                for (HttpFailure failure :
                     {HttpFailure::kNoSuchHost, HttpFailure::kRefused, HttpFailure::kNoAnswer,
                      HttpFailure::kCertificate, HttpFailure::kNoTls})
                    details.push_back(TournamentSync::UnreachableLine(failure));
                [[fallthrough]];
            case Message::kReplayNotSent:
                for (HttpFailure failure :
                     {HttpFailure::kNoSuchHost, HttpFailure::kRefused, HttpFailure::kNoAnswer,
                      HttpFailure::kCertificate, HttpFailure::kNoTls})
                    details.push_back(TournamentSync::UnreachableLine(failure));
                details.insert(details.end(), reasons.begin(), reasons.end());
                break;
            case Message::kLoginFailed:
            case Message::kExpired:
            case Message::kInvalid:
            case Message::kUnavailable:
                details.insert(details.end(), reasons.begin(), reasons.end());
                break;
            case Message::kUserLocked:
                details = reasons;
                details.push_back(TournamentSync::LockedUntilLine(latest));
                break;
            default:
                break;
        }
        for (const WString& detail : details) texts.emplace_back(text, detail);
    }
    TournamentRecord soon;
    soon.start = latest;
    texts.emplace_back(StartsText(soon), WString());
    for (const auto& [message, detail] : texts) {
        const WString text = detail.IsEmpty() ? message : message + u"\n" + detail;
        SCOPED_TRACE(text.ToUtf8());
        StatusPanel panel(*scene, scene->Font());
        panel.SetText(text);
        KitRect box{};
        panel.Box()->GetRect(&box);
        EXPECT_GE(box.top, 0);
        EXPECT_LE(box.bottom, 320);
        std::string shown;
        for (TextLabel* line : panel.Lines()) {
            KitRect rect{};
            line->GetRect(&rect);
            // Inside the outline on every side.
            EXPECT_GT(rect.left, box.left);
            EXPECT_LT(rect.right, box.right - 1);
            EXPECT_GT(rect.top, box.top);
            EXPECT_LT(rect.bottom, box.bottom - 1);
            shown += line->GetText().ToUtf8();
        }
        // Not a character lost: the lines hold the whole text but the spaces they were broken at;
        // and the detail starts on a line of its own, below the message.
        std::string whole = text.ToUtf8();
        std::erase(whole, ' ');
        std::erase(whole, '\n');
        std::erase(shown, ' ');
        EXPECT_EQ(shown, whole);
        std::string firstLines, messageText = message.ToUtf8();
        std::erase(messageText, ' ');
        for (TextLabel* line : panel.Lines()) {
            if (firstLines.size() >= messageText.size()) break;
            firstLines += line->GetText().ToUtf8();
            std::erase(firstLines, ' ');
        }
        EXPECT_EQ(firstLines, messageText);
    }
    // The reason is cut where it would take the screen; a shorter one is shown whole.
    EXPECT_EQ(TournamentSync::ReasonLine(longReason).ToUtf8(), std::string(120, 'W') + "...");
    const WString longest = WString::FromUtf8(std::string(120, 'x'));
    EXPECT_EQ(TournamentSync::ReasonLine(longest), longest);
    EXPECT_NE(
        TournamentSync::MessageText(TournamentSync::Message::kCheckAlias).ToUtf8().find(host + ":65535!"),
        std::string::npos);
}

TEST_F(TournamentSyncTest, AnErrorOnOneTableStillFetchesTheOthersButTheRunIsNotDone) {
    server.Then(
        Step::Reply(ListReply(ListRecord(5, "Five") + ListRecord(6, "Six") + ListRecord(7, "Seven"))));
    server.Then(
        Step::Reply(ListReply(ListRecord(5, "Five") + ListRecord(6, "Six") + ListRecord(7, "Seven"))));
    server.Then(Step::Reply(kTableReply));
    server.Then(Step::Reply("STATE=TOUR_UNKNOWN%"));
    server.Then(Step::Reply(kTableReply));
    Run();
    EXPECT_EQ(recorder.Texts(), Texts({"Connecting...", "Sending results...", "Login Passed!",
                                       "Tournaments have been received!", "ERROR: Can't send request!"}));
    EXPECT_EQ(Commands(),
              Texts({"getTourList", "getTourList", "getTourTable 5", "getTourTable 6", "getTourTable 7"}));
    TournamentList list;
    list.Load(TournamentsPath());
    ScoreTable seven;
    seven.Load(*list.FindById(7));
    EXPECT_EQ(seven.Count(), 2);
    EXPECT_EQ(StoredString(u"USER_ALIAS"), "<none>");
    ExpectListView();
}

TEST_F(TournamentSyncTest, AServerThatCannotBeReachedIsNamedWithWhatWentWrong) {
    const std::string refused = "127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort());
    const struct {
        std::string address;
        std::string detail;
    } cases[] = {
        // The .invalid domain never resolves, and fails without asking anyone.
        {"https://no-such-host.invalid", "No server is named https://no-such-host.invalid:443"},
        {refused, refused + " refused the connection"},
    };
    for (const auto& c : cases) {
        UseServer(c.address);
        Run();
        // The login check's failure, and the server with what went wrong on the lines below.
        ASSERT_EQ(recorder.Texts().size(), 3u) << c.address;
        EXPECT_EQ(FirstLineAndRest(recorder.Texts()[2]),
                  (std::pair<std::string, std::string>{"ERROR: Can't send request!", c.detail}));
        EXPECT_EQ(Times(), std::vector<int32_t>({1000, 1000, 3000})) << c.address;
        ExpectListView();
    }
}

// The password goes in the clear to a plain-HTTP server: said once per server before the first
// run, never for this machine (the refused case above) or an https server.
TEST_F(TournamentSyncTest, APlainServerElsewhereIsSaidToCarryThePasswordUnprotectedOnce) {
    UseServer("no-such-host.invalid");
    Run();
    ASSERT_EQ(recorder.Texts().size(), 4u);
    EXPECT_EQ(recorder.Texts()[0].rfind("Your password travels unprotected\nto no-such-host.invalid:80", 0),
              0u)
        << recorder.Texts()[0];
    EXPECT_EQ(Times()[0], 5000);
    Run();
    ASSERT_EQ(recorder.Texts().size(), 3u);
    EXPECT_EQ(recorder.Texts()[0], "Connecting...");
}

TEST_F(TournamentSyncTest, AServerThatNeverAnswersHasItsRequestAbortedAtTheLimit) {
    // Long enough for the two messages before the request on a slow (sanitized) build, so that
    // the limit runs out while the request waits for its reply.
    TournamentSync::SetTimeLimitMs(3000);
    server.Then(Step::Silent());
    const Clock::time_point start = Clock::now();
    Run();
    // The request failed like any other: its message, and the run ends as after any failure.
    ASSERT_EQ(recorder.Texts().size(), 3u);
    EXPECT_EQ(FirstLineAndRest(recorder.Texts()[2]),
              (std::pair<std::string, std::string>{"ERROR: Can't send request!",
                                                   server.Address() + " did not answer"}));
    EXPECT_EQ(Times(), std::vector<int32_t>({1000, 1000, 3000}));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    ExpectListView();
}

TEST_F(TournamentSyncTest, TheGoneClientFoundBeforeARequestEndsWithTimeOutAndKeepsThePanel) {
    TournamentSync::SetTimeLimitMs(200);
    // A machine so slow that showing "Sending results..." takes longer than the limit.
    recorder.onMessage = [](const StatusRecorder::Message& message) {
        if (message.text == "Sending results...") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    Run();
    EXPECT_EQ(recorder.Texts(), Texts({"Connecting...", "Sending results...", "ERROR: TimeOUT!"}));
    EXPECT_EQ(Times(), std::vector<int32_t>({1000, 1000, 3000}));
    EXPECT_TRUE(server.Requests().empty());
    // Only the status panel went: the fields are there to try again.
    EXPECT_TRUE(StatusRecorder::StatusText().empty());
    ASSERT_TRUE(scene->LoginMode());
    EXPECT_EQ(scene->NameField()->GetText().ToUtf8(), "ann");
    EXPECT_EQ(scene->PasswordField()->GetText().ToUtf8(), kPassword);
    EXPECT_EQ(scene->Client().Get(), nullptr);
    EXPECT_FALSE(scene->Client().Gone());

    // And the next try runs normally.
    recorder.onMessage = nullptr;
    TournamentSync::SetTimeLimitMs(0);
    server.Then(Step::Reply("STATE=LOGIN_FAILED%"));
    recorder.messages.clear();
    Synchronize();
    EXPECT_EQ(recorder.Texts(), Texts({"Connecting...", "Sending results...", "ERROR: Login FAILED!"}));
    ExpectListView();
}

TEST_F(TournamentSyncTest, ATapCutsAMessageShortAndDoesNothingElse) {
    server.Then(Step::Reply(ListReply("")));
    server.Then(Step::Reply(ListReply("")));
    // A tap on Cancel while "Login Passed!" shows, as the window thread would queue it.
    recorder.onMessage = [this](const StatusRecorder::Message& message) {
        if (message.text == "Login Passed!" && message.shownMs == TestHost::kFramePeriod)
            host.Tap(kCancelX, kCancelY);
    };
    Run();
    EXPECT_EQ(recorder.Texts(), Texts({"Connecting...", "Sending results...", "Login Passed!",
                                       "Tournaments have been received!", "Synchronization has been done!"}));
    EXPECT_EQ(Times(), std::vector<int32_t>({1000, 1000, TestHost::kFramePeriod, 1000, 3000}));
    EXPECT_EQ(StoredString(u"USER_ALIAS"), "ann");
    ExpectListView();
    EXPECT_EQ(CurrentId(), SceneIds::kTournaments);
}

TEST_F(TournamentSyncTest, QuittingDuringARunStopsTheWaitAtOnce) {
    server.Then(Step::Silent());
    // The window is closed while the login check waits for a server that never answers.
    recorder.onMessage = [this](const StatusRecorder::Message& message) {
        if (message.text == "Sending results...") recorder.quitting.store(true);
    };
    const Clock::time_point start = Clock::now();
    Run();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_LE(server.Requests().size(), 1u);
    EXPECT_EQ(scene->Client().Get(), nullptr);
    EXPECT_EQ(StoredString(u"USER_ALIAS"), "<none>");
}
