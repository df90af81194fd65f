// TournamentPage: "/tournaments/ID", a tournament's table (rank, alias, score, when), its
// times and the number of games received; and "/tournaments/ID.json", the same table for
// programs. A table is shown a page of rows at a time: the first pages by number ("?page=2"),
// every page through its links, which carry the key of the row they go on from
// ("?page=12&after=score.time.received.id", "?page=11&before=..."). Depends on WebLayout,
// Storage.
#pragma once

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// GET /tournaments/ID and /tournaments/ID.json (the router's prefix "/tournaments/").
HttpReply TournamentPage(const WebContext& context, const HttpRequest& request);
