// SignupPage: "/signup", a new account: user name, password (twice) and, optionally, the
// alias the tables show. Names follow the server's rules for user names; aliases the rules
// for texts that go into the game's replies (so "<", "%", "#" and control characters are
// refused). A new account is logged in at once. When the admin switched sign-up off, the page
// says so and the form is refused. Depends on WebForms, WebLayout, Storage.
#pragma once

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// GET /signup.
HttpReply SignupPage(const WebContext& context, const HttpRequest& request);
// POST /signup.
HttpReply SignupPost(const WebContext& context, const HttpRequest& request);
