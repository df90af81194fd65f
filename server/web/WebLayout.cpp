// WebLayout: the page frame, the site's reply headers and shared markup.
#include "server/web/WebLayout.h"

#include "server/common/Clock.h"
#include "server/common/TimeText.h"
#include "server/web/WebText.h"

// Headers are appended, not replaced, so call this once per reply; FinishReply already does. With
// default-src 'self' browsers refuse inline scripts and styles, so pages have to load theirs from
// files such as /style.css.
void AddSecurityHeaders(HttpReply* reply) {
    // No page of the site may be framed: a frame would let another page hide it under its own
    // (the account page's buttons included).
    reply->headers.emplace_back("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    reply->headers.emplace_back("X-Frame-Options", "DENY");
    reply->headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply->headers.emplace_back("Referrer-Policy", "same-origin");
}

// The last step for a reply: the status must be set and the visitor's cookies queued before it,
// since both are copied here. A session started or ended afterwards would not reach the browser.
HttpReply FinishReply(const HttpRequest& request, const Visitor& visitor, HttpReply reply) {
    AddSecurityHeaders(&reply);
    // Each cookie needs its own Set-Cookie header; browsers do not split a joined list.
    for (const std::string& cookie : visitor.setCookies) reply.headers.emplace_back("Set-Cookie", cookie);
    reply.logCmd = request.method + " " + request.path;
    if (visitor.account) reply.logUser = visitor.account->name;
    reply.logState = std::to_string(reply.status);
    return reply;
}

// Builds the frame around mainHtml and hands the result to FinishReply, so callers must not finish
// it again. The title is escaped here, while mainHtml goes in as it is.
HttpReply HtmlPage(const WebContext& context, const HttpRequest& request, const Visitor& visitor, int status,
                   std::string_view title, std::string_view mainHtml) {
    std::string html;
    // 1024 is an allowance for the frame that saves reallocations, not a limit.
    html.reserve(mainHtml.size() + 1024);
    html +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    AppendHtml(&html, title);
    html +=
        " · Quellorbit tournaments</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n"
        "<header><a class=\"brand\" href=\"/\">Quellorbit</a>\n<nav><a href=\"/\">Tournaments</a>";
    if (visitor.account) {
        html += "<a href=\"/account\">";
        // The alias is shown when there is one, otherwise the account name; both are user text and
        // need escaping.
        AppendHtml(&html, visitor.account->alias.empty() ? visitor.account->name : visitor.account->alias);
        html += "</a>";
    } else {
        if (context.options.signupOpen) html += "<a href=\"/signup\">Sign up</a>";
        html += "<a href=\"/account\">Log in</a>";
    }
    html += "</nav></header>\n<main>\n";
    html += mainHtml;
    html += "</main>\n<footer>Quellorbit tournament server · times in ";
    std::string zone = LocalZoneName(context.clock.NowUtc());
    AppendHtml(&html, zone.empty() ? "the server's time" : zone);
    html += "</footer>\n</body>\n</html>\n";
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = std::move(html);
    return FinishReply(request, visitor, std::move(reply));
}

// Pass title and message unescaped: the title is escaped here for the heading and separately in
// HtmlPage for the <title>, the message in NoteHtml. Text escaped beforehand would show "&amp;" to
// the reader.
HttpReply MessagePage(const WebContext& context, const HttpRequest& request, const Visitor& visitor,
                      int status, std::string_view title, std::string_view message) {
    std::string html = "<h1>" + EscapeHtml(title) + "</h1>\n" + NoteHtml(message, NoteKind::kNote);
    return HtmlPage(context, request, visitor, status, title, html);
}

HttpReply RedirectTo(const HttpRequest& request, const Visitor& visitor, const std::string& path) {
    // 303 makes the browser fetch the path with GET, so reloading the page it lands on does not
    // post the form again.
    HttpReply reply = HttpReply::Text(303, "see " + path + "\n");
    reply.headers.emplace_back("Location", path);
    return FinishReply(request, visitor, std::move(reply));
}

// A visitor who is not logged in needs EnsureFormCookie first: without a session or form cookie
// FormToken returns an empty string, and ReadPostedForm would refuse the form.
std::string TokenField(const WebContext& context, const Visitor& visitor, std::string_view form) {
    return "<input type=\"hidden\" name=\"token\" value=\"" +
           EscapeHtml(context.sessions.FormToken(visitor, form)) + "\">";
}

// The caller supplies nowUtc, so all rows of a table can be measured from the same moment.
std::string WhenHtml(int64_t utc, int64_t nowUtc) {
    return "<time datetime=\"" + FormatUtcIso(utc) + "\">" + EscapeHtml(FormatAgo(utc, nowUtc)) + "<small>" +
           EscapeHtml(FormatLocalTime(utc)) + "</small></time>";
}

std::string NoteHtml(std::string_view text, NoteKind kind) {
    return std::string(kind == NoteKind::kError ? "<p class=\"error\">" : "<p class=\"note\">") +
           EscapeHtml(text) + "</p>\n";
}

std::string PlayerLink(std::string_view alias) {
    // The order matters: the alias is first encoded as a path segment, so that a slash or question
    // mark cannot change the path, then escaped for the attribute. The link text is only escaped,
    // so it reads as the alias itself.
    return "<a href=\"/players/" + EscapeHtml(EncodePathSegment(alias)) + "\">" + EscapeHtml(alias) + "</a>";
}
