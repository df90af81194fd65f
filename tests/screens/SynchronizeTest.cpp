// Synchronize on its own, without a scene or a frame host: the loopback server's replies, a sink
// that notes every message with the requests made by then, and the client slot. The messages come
// in order, each after its own step and before the next; a gone mark set while a message shows is
// met before the next request; the client is released at every end but a time-out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/RegistryTempHive.h"
#include "screens/TournamentScene.h"
#include "screens/TournamentSync.h"
#include "settings/ServerAddress.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestHost.h"
#include "tournament/CurrentTournament.h"
#include "tournament/RegistryStore.h"
#include "tournament/ScoreRecord.h"
#include "tournament/ScoreTable.h"
#include "tournament/TournamentList.h"
#include "tournament/TournamentRecord.h"

namespace {

using TournamentSync::Message;
using TournamentSync::RunEnd;
using Step = LoopbackHttpServer::Step;

struct Shown {
    Message message;
    uint32_t tournamentId;
    size_t requests;  // requests the server had read when the message was shown
    std::string detail = {};
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << "{"
         << TournamentSync::StatusText(shown.message, shown.tournamentId, WString::FromUtf8(shown.detail))
                .ToUtf8()
         << ", " << shown.requests << "}";
}

std::string ListReply(const std::string& ids) {
    std::string records;
    for (char id : ids) records += std::string(1, id) + "#_T#_-#_7#_-1#_-#_55\n<br>";
    return "STATE=OK%ALIAS=ann%\n<br>" + records;
}

class RecordingSink : public TournamentSync::MessageSink {
public:
    explicit RecordingSink(const LoopbackHttpServer& server) : m_server(server) {}
    void Show(Message message, uint32_t tournamentId, const WString& detail) override {
        shown.push_back({message, tournamentId, m_server.Requests().size(), detail.ToUtf8()});
        if (onShow) onShow(message);
    }
    std::vector<Shown> shown;
    std::function<void(Message)> onShow;

private:
    const LoopbackHttpServer& m_server;
};

class SynchronizeTest : public ::testing::Test {
protected:
    SynchronizeTest() {
        TestHost::EnsureVirtualClock();
        ServerAddress::SetOverride(WString::FromNarrow(server.Address().c_str()));
    }
    ~SynchronizeTest() override { slot.Release(); }

    // Tournament `id` started long ago, with a game of ann's when `log` is given.
    static void StoreTournament(uint32_t id, const char16_t* log = nullptr) {
        TournamentList list;
        list.Load(TournamentsPath());
        TournamentRecord record;
        record.id = id;
        record.title = WString(u"T");
        record.player = WString(u"ann");
        record.start = 1767000000;
        TournamentRecord* stored = list.AddOrUpdate(record);
        if (!log) return;
        ScoreTable table;
        table.Load(*stored);
        ScoreRecord* game = new ScoreRecord();
        game->playerName = WString(u"ann");
        game->score = 900;
        game->log = WString(log);
        table.Insert(game);
        table.Save();
    }
    static void RemoveTournaments() {
        TournamentList list;
        list.Load(TournamentsPath());
        for (int32_t i = list.Count() - 1; i >= 0; --i) list.RemoveAt(i);
    }
    static std::vector<uint32_t> StoredIds() {
        TournamentList list;
        list.Load(TournamentsPath());
        std::vector<uint32_t> ids;
        for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list.RecordAt(i)->id);
        return ids;
    }
    static std::string StoredAlias() {
        RegistryStore store;
        WString alias(u"<none>");
        if (store.OpenGameKey()) store.ReadString(WString(u"USER_ALIAS"), alias);
        return alias.ToUtf8();
    }
    RunEnd Run(const char16_t* user = u"ann", const char16_t* password = u"pw") {
        return TournamentSync::Synchronize(WString(user), WString(password), slot, sink);
    }

    RegistryTempHive hive;
    LoopbackHttpServer server;
    TournamentScene::ClientSlot slot;
    RecordingSink sink{server};
};

}  // namespace

TEST_F(SynchronizeTest, EveryStepIsDoneBeforeItsMessageAndTheNextOnlyAfterIt) {
    StoreTournament(5, u"A15/");
    StoreTournament(7, u"A15/22/");
    server.Then(Step::Reply(ListReply("57")));
    server.Then(Step::Reply("STATE=OK%"));
    server.Then(Step::Reply("STATE=EXPIRED%"));
    server.Then(Step::Reply(ListReply("5")));
    server.Then(Step::Reply("STATE=OK%\n<br>bob#_700#_0.5\n<br>"));
    EXPECT_EQ(Run(), RunEnd::kEnded);
    EXPECT_EQ(sink.shown, std::vector<Shown>({{Message::kConnecting, 0, 0},
                                              {Message::kSendingResults, 0, 0},
                                              {Message::kLoginPassed, 0, 1},
                                              {Message::kSent, 5, 2},
                                              {Message::kExpired, 7, 3},
                                              {Message::kReceived, 0, 4},
                                              {Message::kDone, 0, 5}}));
    EXPECT_EQ(server.Requests().size(), 5u);
    EXPECT_EQ(StoredIds(), std::vector<uint32_t>({5}));
    EXPECT_EQ(StoredAlias(), "ann");
    EXPECT_EQ(slot.Get(), nullptr);
}

TEST_F(SynchronizeTest, AnEmptyNameOrPasswordRunsNothing) {
    for (const auto& [user, password] : {std::pair{u"", u"pw"}, std::pair{u"ann", u""}}) {
        EXPECT_EQ(Run(user, password), RunEnd::kNotRun);
        EXPECT_TRUE(sink.shown.empty());
        EXPECT_EQ(slot.Get(), nullptr);
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(SynchronizeTest, AGoneMarkSetWhileAMessageShowsIsMetBeforeTheNextRequest) {
    // Tournament 5 with a game; the replies the run would use, in order, and how many of them
    // are asked for before the run meets the mark set at `markAt`.
    const std::string replies[] = {ListReply("5"), "STATE=OK%", ListReply("5")};
    const struct {
        Message markAt;
        size_t requests;
    } cases[] = {
        {Message::kSendingResults, 0},  // before the login check
        {Message::kLoginPassed, 1},     // before the first game
        {Message::kSent, 2},            // before the list
        {Message::kReceived, 3},        // before the first table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TournamentSync::MessageText(c.markAt, 5).ToUtf8());
        RemoveTournaments();
        StoreTournament(5, u"A15/");
        const size_t before = server.Requests().size();
        for (size_t i = 0; i < c.requests; ++i) server.Then(Step::Reply(replies[i]));
        sink.shown.clear();
        sink.onShow = [&](Message message) {
            if (message == c.markAt) slot.CloseAsGone();
        };
        EXPECT_EQ(Run(), RunEnd::kTimedOut);
        ASSERT_GE(sink.shown.size(), 2u);
        EXPECT_EQ(sink.shown[sink.shown.size() - 2].message, c.markAt);
        EXPECT_EQ(sink.shown.back(), (Shown{Message::kTimeOut, 0, before + c.requests}));
        EXPECT_EQ(server.Requests().size(), before + c.requests);
        EXPECT_EQ(StoredAlias(), "<none>");
        // Left for the waiting side, which releases it once the worker is done.
        EXPECT_NE(slot.Get(), nullptr);
        slot.Release();
        slot.ClearGone();
    }
}

TEST_F(SynchronizeTest, AnErrorCarriesWhatTheReplyToldMoreAsItsDetail) {
    const std::string invalid = "the game ended before the tournament's start";
    // The reply to the login check and, when it passes, to tournament 5's game; the error shown.
    const struct {
        std::string login;
        std::string game;
        Shown error;  // its requests count aside
    } cases[] = {
        // A lockout says when it ends (seconds from now); an admin's lock says nothing.
        {"STATE=USER_LOCKED%LOCKED_FOR=900%", "", {Message::kUserLocked, 0, 0, "until 1/1/2026 12:15"}},
        {"STATE=USER_LOCKED%", "", {Message::kUserLocked, 0, 0, ""}},
        {"STATE=USER_LOCKED%LOCKED_FOR=soon%", "", {Message::kUserLocked, 0, 0, ""}},
        // The alias message names the site already: nothing below it.
        {"STATE=USER_NO_ALIAS%REASON=the player has no alias%", "", {Message::kCheckAlias, 0, 0, ""}},
        {"STATE=LOGIN_FAILED%REASON=the user name is longer than any account's%",
         "",
         {Message::kLoginFailed, 0, 0, "the user name is longer than any account's"}},
        // A refused game keeps its message, with the server's reason below it when it sent one.
        {ListReply("5"), "STATE=GAME_INVALID%REASON=" + invalid + "%", {Message::kInvalid, 5, 0, invalid}},
        {ListReply("5"), "STATE=EXPIRED%", {Message::kExpired, 5, 0, ""}},
        {ListReply("5"),
         "STATE=USER_LOCKED%LOCKED_FOR=86400%",
         {Message::kUserLocked, 0, 0, "until 1/2/2026 12:0"}},
        // A state the game does not know, with the server's words for it.
        {ListReply("5"),
         "STATE=TOO_MANY_GAMES%REASON=too many games this hour%",
         {Message::kCantSendRequest, 0, 0, "too many games this hour"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login + " / " + c.game);
        RemoveTournaments();
        StoreTournament(5, u"A15/");
        server.Then(Step::Reply(c.login));
        if (!c.game.empty()) {
            server.Then(Step::Reply(c.game));
            server.Then(Step::Reply(ListReply("")));
        }
        sink.shown.clear();
        EXPECT_EQ(Run(), RunEnd::kEnded);
        bool found = false;
        for (Shown shown : sink.shown) {
            if (shown.message != c.error.message) continue;
            shown.requests = 0;
            EXPECT_EQ(shown, c.error);
            found = true;
        }
        EXPECT_TRUE(found);
    }
}
