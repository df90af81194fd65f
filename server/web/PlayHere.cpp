// PlayHere: the game's address from the Host header, the box and the steps.
#include "server/web/PlayHere.h"

#include "server/http/HttpMessage.h"
#include "server/web/WebSite.h"
#include "server/web/WebText.h"

namespace {

// Turns the Host header of a request into the server address a player types in the game, and
// writes the HTML that shows it. The header passes a strict character and port check before it
// becomes an address; the box then prints that address and builds a join link from it. When the
// check fails, the box falls back to wording without an address. The steps are fixed text that
// refers to the box, so they belong on a page that also shows it.
constexpr size_t kMaxHost = 255;

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// Dots are allowed for the form that ends in an IPv4 part, such as ::ffff:1.2.3.4. Only the
// characters are checked, not their grouping.
bool IsIpv6Character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// HOST[:PORT] or [IPV6][:PORT], as the game's own check takes it.
bool IsPlainHost(std::string_view text) {
    if (text.empty() || text.size() > kMaxHost + 7) return false;
    size_t portStart = 0;
    if (text[0] == '[') {
        const size_t close = text.find(']');
        // The closing bracket at index 1 means "[]", which has nothing between the brackets.
        if (close == std::string_view::npos || close < 2) return false;
        for (size_t i = 1; i < close; ++i)
            if (!IsIpv6Character(text[i])) return false;
        portStart = close + 1;
        // After the bracket only the end or a port may follow, so "[::1]x" is refused.
        if (portStart < text.size() && text[portStart] != ':') return false;
    } else {
        // Without a colon, find returns npos and min turns it into the text's length, meaning no
        // port. For "host:8080" portStart is 4, and an index of 0 would be a port without a host.
        portStart = std::min(text.find(':'), text.size());
        if (portStart == 0 || portStart > kMaxHost) return false;
        for (size_t i = 0; i < portStart; ++i)
            if (!IsHostCharacter(text[i])) return false;
    }
    if (portStart == text.size()) return true;
    const std::string_view digits = text.substr(portStart + 1);
    // Five digits keep the sum below at most 99999, so it cannot overflow an int. A bare "host:"
    // is refused for its missing digits.
    if (digits.empty() || digits.size() > 5) return false;
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535;
}

}  // namespace

std::optional<std::string> GameAddress(const WebOptions& options, const HttpRequest& request) {
    const std::string_view host = request.Header("host");
    if (!IsPlainHost(host)) return std::nullopt;
    return (options.https ? "https://" : "") + std::string(host);
}

std::string PlayHereHtml(const WebOptions& options, const HttpRequest& request) {
    std::string html = "<section class=\"play-here\">\n<h2>Play here</h2>\n";
    if (std::optional<std::string> address = GameAddress(options, request)) {
        // The address needs no percent-encoding in the query: the host check lets through no "&",
        // "#", "%" or space that could end or split the value.
        const std::string link = "quellorbit://join?server=" + *address;
        html +=
            "<p>In Quellorbit, open Tournaments, choose Synchronize... and type this server on the "
            "Server line: <code class=\"address\">" +
            EscapeHtml(*address) + "</code></p>\n<p><a class=\"join\" href=\"" + EscapeHtml(link) +
            "\">Open Quellorbit with this server</a></p>\n";
    } else {
        html +=
            "<p>In Quellorbit, open Tournaments, choose Synchronize... and type the address of this site on "
            "the Server line.</p>\n";
    }
    html += "</section>\n";
    return html;
}

std::string PlayerStepsHtml() {
    return "<ol class=\"steps\">\n"
           "<li>Install Quellorbit, then open it with the link under \"Play here\" (or type the server on "
           "the Server line of its login panel).</li>\n"
           "<li><a href=\"/signup\">Sign up</a> on this site, then choose Synchronize... in the game and log "
           "in: this tournament comes into the game's list.</li>\n"
           "<li>Choose it in the list, play, and choose Synchronize... again: your game shows in this "
           "table.</li>\n"
           "</ol>\n";
}
