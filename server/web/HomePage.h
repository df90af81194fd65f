// HomePage: "/": the tournaments running now and starting soon (title, start, end, players,
// best score) and those that ended within the last days. Depends on WebLayout, Storage.
#pragma once

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// GET /.
HttpReply HomePage(const WebContext& context, const HttpRequest& request);
