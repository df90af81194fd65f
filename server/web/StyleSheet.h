// StyleSheet: the one stylesheet of the web pages (/style.css), in the game's colours: night
// blue backgrounds, gold headings, orange accents, glass-blue links. Depends on WebLayout.
#pragma once

#include "server/http/HttpMessage.h"

// GET /style.css.
HttpReply StyleSheetReply(const HttpRequest& request);
