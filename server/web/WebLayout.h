// WebLayout: what every page shares: the frame around its content (head, header, navigation,
// footer), the security headers, cookies and log fields of its reply, and small pieces of
// markup (form tokens, times).
//
// Content given to HtmlPage is already HTML; every text in it went through EscapeHtml.
// Depends on WebText, WebSessions, WebSite's context.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/http/HttpMessage.h"
#include "server/web/WebSessions.h"
#include "server/web/WebSite.h"

// The headers every page, stylesheet and JSON reply carries.
void AddSecurityHeaders(HttpReply* reply);

// Completes a reply of the site: security headers, the visitor's cookies, the log fields.
HttpReply FinishReply(const HttpRequest& request, const Visitor& visitor, HttpReply reply);

// A whole page: `title` is plain text, `mainHtml` the content of <main>.
HttpReply HtmlPage(const WebContext& context, const HttpRequest& request, const Visitor& visitor, int status,
                   std::string_view title, std::string_view mainHtml);
// A short page with a heading and one message (plain text), e.g. a 404.
HttpReply MessagePage(const WebContext& context, const HttpRequest& request, const Visitor& visitor,
                      int status, std::string_view title, std::string_view message);
// 303 See Other to a path of this site.
HttpReply RedirectTo(const HttpRequest& request, const Visitor& visitor, const std::string& path);

// The hidden field with the visitor's token of form `form` (name "token").
std::string TokenField(const WebContext& context, const Visitor& visitor, std::string_view form);

// A time for the tables: "2 h ago" and below it the date and time (server's local time), in
// a <time> element carrying the UTC time.
std::string WhenHtml(int64_t utc, int64_t nowUtc);
enum class NoteKind { kNote, kError };
// A paragraph with a message (plain text).
std::string NoteHtml(std::string_view text, NoteKind kind);
// A link to a player's page, the alias as its text.
std::string PlayerLink(std::string_view alias);
