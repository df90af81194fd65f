// TournamentProtocol: the three commands of the tournament service and the reading of replies,
// and the replay command the project's own server adds when its list announces it.
//
// Each command is one form POST on an open HttpClient and one plain-text reply holding named
// fields (key, one character, value, "%") and records. Records: the reply is cut at every "<";
// the text before it minus its last character is one record, and the "<" with the three
// characters after it is skipped. Fields of a record end with "#" and one skipped character; the
// last field runs to the record's end. Numbers are read from a field's start: an optional sign,
// digits and, for fractions, a decimal point and digits; whatever follows is ignored and a field
// without a number reads as 0.
// Numbers that do not fit: an integer is clamped to its type's range (an id of 99999999999 is
// 4294967295, a negative id or score 0, a score of 5000000000 is 4294967295); a time computed
// from days is clamped to the signed 32-bit range after truncating toward zero.
// Depends on HttpClient and the tournament records in the registry (TournamentList,
// ScoreTable).
#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "tournament/TourResult.h"

class HttpClient;
struct ReplyNote;
struct ScoreRecord;
struct TournamentRecord;

namespace TournamentProtocol {
// The number that names this game to the service ("&productid=").
constexpr int32_t kProductId = 5;
// How many fields a list record and a table record have.
constexpr int32_t kListFields = 7;
constexpr int32_t kTableFields = 3;

// `text` by the form rules: UTF-8, space as "+", every byte outside A-Z a-z 0-9 * - . _ as %XX.
WString FormEncode(const WString& text);
// "login=" + user + "&pass=" + password, both form-encoded.
WString Credentials(const WString& user, const WString& password);

// The request bodies (credentials + "&" + the command; no "&" after empty credentials).
WString TourListBody(const WString& credentials);
WString TourTableBody(const WString& credentials, uint32_t tournamentId);
WString TourGameBody(const WString& credentials, uint32_t tournamentId, const ScoreRecord& game);
// The replay command of the project's own server (docs/server-protocol.md "Replays"): the game's
// score as the game command sends it and its replay in base64url.
WString TourReplayBody(const WString& credentials, uint32_t tournamentId, const ScoreRecord& game);

// Whether the client's last reply, a list, announces that the server takes replays: its head
// (before the first record) holds the field "REPLAYS=1".
bool AnnouncesReplays(const HttpClient& client);

// The records of a reply, in order.
std::vector<WString> CutRecords(const WString& reply);
// The first `count` fields of a record; false (and `fields` empty) when it lacks a separator.
bool SplitFields(const WString& record, int32_t count, std::vector<WString>& fields);
// A field's leading whole number, saturated to the signed 64-bit range; 0 without one.
int64_t ReadInteger(const WString& field);
// A field's leading decimal number with an optional fraction; 0 without one.
double ReadFraction(const WString& field);
// The integer read clamped to the unsigned 32-bit range.
uint32_t ReadUnsigned(const WString& field);
// Days as whole seconds: days x 86400 truncated toward zero, clamped to the signed 32-bit range.
int32_t DaysToSeconds(double days);

// The "REASON" and "LOCKED_FOR" fields of the client's last reply (Latin-1 characters as every
// reply's). Only after a command whose result came from a reply: a request that failed leaves
// the reply before it in place.
ReplyNote ReadReplyNote(const HttpClient& client);
}  // namespace TournamentProtocol

// Fetches the tournament list; stores the tournaments whose id is new to the device.
TourResult GetTourList(HttpClient& client, const WString& credentials);
// Fetches the score table of `tournament` and stores it (at most its max records entries).
TourResult GetTourTable(const TournamentRecord& tournament, HttpClient& client, const WString& credentials);
// Sends the player's best stored game of `tournament`; Ok without a request when there is none
// or its log is empty. Changes nothing stored.
TourResult SetTourGame(const TournamentRecord& tournament, HttpClient& client, const WString& credentials);
// Sends the replay of the game SetTourGame sends, to a server that announced replays; Ok without
// a request when that game has no replay. GameInvalid for "GAME_INVALID" (the server's REASON
// says why), Failed for a request that got no reply or any other state. Changes nothing stored.
TourResult SetTourReplay(const TournamentRecord& tournament, HttpClient& client, const WString& credentials);
// Whether SetTourGame would send a game: the player's best stored game of `tournament` has a log.
bool HasGameToSend(const TournamentRecord& tournament);
