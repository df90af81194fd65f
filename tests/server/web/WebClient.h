// WebClient: a browser as far as the web page tests need one: libcurl over loopback, its own
// cookie jar (so tests can read and forge cookies), the reply's headers, and forms filled in
// from the page that shows them (their token included).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct WebReply {
    long status = 0;  // 0 when the request failed
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

    // The first header of this name (lower case), or empty.
    std::string Header(const std::string& name) const;
    // Every Set-Cookie header.
    std::vector<std::string> SetCookies() const;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

class WebClient {
public:
    explicit WebClient(uint16_t port);
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    WebReply Get(const std::string& path);
    // POSTs the fields form-encoded.
    WebReply Post(const std::string& path, const Fields& fields);
    // Opens `page`, takes the token of its form that posts to `action`, and posts the fields
    // with it (as a person filling in the form would).
    WebReply Submit(const std::string& page, const std::string& action, const Fields& fields);

    // The cookies the server set and did not clear, by name.
    std::map<std::string, std::string>& Cookies() { return m_cookies; }
    // Header lines ("Sec-Fetch-Site: same-site") sent with every request.
    std::vector<std::string>& ExtraHeaders() { return m_extraHeaders; }

    // The token of the form in `html` whose action is `action`; empty when there is none.
    static std::string FormToken(const std::string& html, const std::string& action);

private:
    WebReply Send(const std::string& method, const std::string& path, const std::string& body);

    void* m_curl;
    uint16_t m_port;
    std::map<std::string, std::string> m_cookies;
    std::vector<std::string> m_extraHeaders;
};
