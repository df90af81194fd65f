// NotFoundPage: the page of an address the site has no page for, in the site's frame, so that
// a mistyped or stale link still leads back to the tournaments. Depends on WebLayout.
#pragma once

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// GET of a path no route knows: 404.
HttpReply NotFoundPage(const WebContext& context, const HttpRequest& request);
