// WebClient: libcurl with a cookie jar of its own.
#include "tests/server/web/WebClient.h"

#include <curl/curl.h>

#include <algorithm>

#include "server/protocol/FormDecode.h"

namespace {

// Each request runs through Send, which writes the jar's cookies into the request, lets libcurl
// fill a WebReply through two callbacks, and then updates the jar from the reply's Set-Cookie
// headers. Get and Post are thin layers over it, and Submit chains them: it loads the page, cuts
// out the form's token and posts. The jar and the extra headers last from one request to the next.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// libcurl hands over one header line per call. "Location: /account\r\n" is stored as ("location",
// "/account"); the status line has no colon and is dropped. Returning any other count than the one
// received would make libcurl abort the transfer.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        static_cast<WebReply*>(user)->headers.emplace_back(name, value);
    }
    return size * count;
}

}  // namespace

std::string WebReply::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return {};
}

std::vector<std::string> WebReply::SetCookies() const {
    std::vector<std::string> cookies;
    for (const auto& [key, value] : headers) {
        if (key == "set-cookie") cookies.push_back(value);
    }
    return cookies;
}

WebClient::WebClient(uint16_t port) : m_curl(curl_easy_init()), m_port(port) {}

WebClient::~WebClient() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

// Redirects are not followed, which is libcurl's default, so tests see the 303 itself and its
// Location.
WebReply WebClient::Send(const std::string& method, const std::string& path, const std::string& body) {
    CURL* curl = static_cast<CURL*>(m_curl);
    WebReply reply;
    std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
    std::string cookie;
    for (const auto& [name, value] : m_cookies) cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
    // The handle is reused, so without the reset a GET after a POST would still be a POST, and old
    // pointers to a finished reply would remain.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
    if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy the body; it must outlive curl_easy_perform, as this parameter
        // does.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else if (method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_slist* extra = nullptr;
    for (const std::string& line : m_extraHeaders) extra = curl_slist_append(extra, line.c_str());
    if (extra) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, extra);
    CURLcode done = curl_easy_perform(curl);
    // The list may be freed only now, since libcurl reads it during the transfer.
    curl_slist_free_all(extra);
    if (done != CURLE_OK) return reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    for (const std::string& set : reply.SetCookies()) {
        std::string pair = set.substr(0, set.find(';'));
        size_t equals = pair.find('=');
        if (equals == std::string::npos) continue;
        std::string name = pair.substr(0, equals);
        std::string value = pair.substr(equals + 1);
        // Both ways of clearing a cookie empty the jar's entry, so tests can check a log-out by
        // counting names.
        if (set.find("Max-Age=0") != std::string::npos || value.empty()) {
            m_cookies.erase(name);
        } else {
            m_cookies[name] = value;
        }
    }
    return reply;
}

WebReply WebClient::Get(const std::string& path) {
    return Send("GET", path, "");
}

WebReply WebClient::Post(const std::string& path, const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += EncodeFormComponent(name) + "=" + EncodeFormComponent(value);
    }
    return Send("POST", path, body);
}

// The page has to be loaded first: its reply may set the form cookie that the token belongs to. If
// the form is not there, an empty token is posted and the server decides.
WebReply WebClient::Submit(const std::string& page, const std::string& action, const Fields& fields) {
    WebReply shown = Get(page);
    Fields withToken = fields;
    withToken.emplace_back("token", FormToken(shown.body, action));
    return Post(action, withToken);
}

// The search for the token starts at the form's action, which passes over the tokens of forms
// further up the page.
std::string WebClient::FormToken(const std::string& html, const std::string& action) {
    size_t form = html.find("action=\"" + action + "\"");
    if (form == std::string::npos) return {};
    const std::string marker = "name=\"token\" value=\"";
    size_t token = html.find(marker, form);
    if (token == std::string::npos) return {};
    token += marker.size();
    return html.substr(token, html.find('"', token) - token);
}
