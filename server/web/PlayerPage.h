// PlayerPage: "/players/ALIAS", a player's best game in every tournament played, newest
// tournament first, 100 a page; the Older link carries the last row's tournament
// ("?after=START.ID"), from which the next page is read. Depends on WebLayout, Storage.
#pragma once

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// GET /players/ALIAS (the router's prefix "/players/"); the alias percent-encoded.
HttpReply PlayerPage(const WebContext& context, const HttpRequest& request);
