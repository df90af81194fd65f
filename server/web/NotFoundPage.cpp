// NotFoundPage: the site's 404 page.
#include "server/web/NotFoundPage.h"

#include "server/web/WebLayout.h"

HttpReply NotFoundPage(const WebContext& context, const HttpRequest& request) {
    Visitor visitor = context.sessions.Identify(request);
    // The path is not repeated on the page: a link could otherwise put words of its own there.
    std::string html = "<h1>Page not found</h1>\n" +
                       NoteHtml("This server has no page at this address.", NoteKind::kNote) +
                       "<p><a href=\"/\">See the tournaments</a></p>\n";
    return HtmlPage(context, request, visitor, 404, "Page not found", html);
}
