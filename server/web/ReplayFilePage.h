// ReplayFilePage: "/tournaments/ID/replays/RANK.qoreplay", the replay of a verified table
// entry as a file to save (Content-Disposition: attachment), watched with
// `quellorbit --replay FILE`. An entry without a verified replay, or a server that keeps no
// replays, is a 404 page that says so. Depends on WebLayout, CountedTable, ReplayStore.
#pragma once

#include <cstdint>
#include <string>

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// True when the path is one of a replay file (under the router's prefix "/tournaments/").
bool IsReplayFilePath(const std::string& path);
// The address of the replay of the entry at `rank`.
std::string ReplayFileAddress(int64_t tourId, int64_t rank);

// The replay cell of a table row: a link to the replay for a verified entry (no link when the
// address is empty), "unverified" else.
std::string VerifiedMark(bool verified, const std::string& address);
// The note under a table with replays: what the mark means and how to watch a replay.
extern const char* const kWatchNote;

HttpReply ReplayFilePage(const WebContext& context, const HttpRequest& request);
