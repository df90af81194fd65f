// AccountPage: "/account": the log-in form, and once logged in the forms that change the
// alias or the password, delete the account (its games leave the tables), log out, or log out
// everywhere (every browser logged in to the account). A password change logs out every other
// browser. Each form posts to its own path and carries its own token. Passwords are checked
// with both lockouts (WebForms). Depends on WebForms, WebLayout, WebSessions, Storage.
#pragma once

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"

// GET /account ("?done=alias" and the like show what the last form did).
HttpReply AccountPage(const WebContext& context, const HttpRequest& request);
// POST /account/login: name, password.
HttpReply LoginPost(const WebContext& context, const HttpRequest& request);
// POST /account/logout.
HttpReply LogoutPost(const WebContext& context, const HttpRequest& request);
// POST /account/logout-everywhere: ends every session of the account.
HttpReply LogoutEverywherePost(const WebContext& context, const HttpRequest& request);
// POST /account/alias: alias (empty removes it).
HttpReply AliasPost(const WebContext& context, const HttpRequest& request);
// POST /account/password: current, password, password2.
HttpReply PasswordPost(const WebContext& context, const HttpRequest& request);
// POST /account/delete: password.
HttpReply DeletePost(const WebContext& context, const HttpRequest& request);
