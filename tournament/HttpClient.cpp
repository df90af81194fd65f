// HttpClient: requests, replies as text and field extraction over platform/HttpConnection.
#include "tournament/HttpClient.h"

#include <string>

#include "platform/HttpConnection.h"
#include "settings/ServerAddress.h"

namespace {
constexpr const char* kUserAgent = "Microsoft Internet Explorer";
constexpr const char16_t* kObjectPath = u"tamon/taGamePort.jsp";
constexpr const char16_t* kHeader = u"Content-Type: application/x-www-form-urlencoded";
constexpr const char16_t* kVerb = u"POST";

// The low 8 bits of each character, one byte each.
std::string LowBytes(const WString& text) {
    std::string bytes(text.Length(), '\0');
    for (size_t i = 0; i < text.Length(); ++i) bytes[i] = static_cast<char>(text[i] & 0xFF);
    return bytes;
}
}  // namespace

HttpClient::HttpClient() : m_connection(std::make_unique<HttpConnection>()) {}

HttpClient::~HttpClient() {
    Close();
}

bool HttpClient::Open(const WString& host, const WString& objectPath, const WString& header,
                      const WString& verb) {
    m_host = host;
    m_objectPath = objectPath;
    m_header = header;
    m_verb = verb;
    WString name;
    int32_t port = 0;
    HttpScheme scheme = HttpScheme::kHttp;
    if (!ServerAddress::Parse(host, &name, &port, &scheme)) return false;
    if (m_connection->Open(scheme, LowBytes(name), port, kUserAgent)) return true;
    m_connection->Close();
    return false;
}

bool HttpClient::Request(const WString& body) {
    if (!m_connection->Send(LowBytes(m_verb), LowBytes(m_objectPath), LowBytes(m_header), LowBytes(body))) {
        m_lastFailure = m_connection->LastFailure();
        m_connection->EndRequest();
        return false;
    }
    m_lastFailure = HttpFailure::kNone;
    m_reply = WString();
    std::u16string reply;
    uint8_t piece[kReadPieceBytes];
    while (static_cast<int64_t>(reply.size()) < kMaxReplyBytes) {
        const int64_t room = kMaxReplyBytes - static_cast<int64_t>(reply.size());
        const size_t ask = room < kReadPieceBytes ? static_cast<size_t>(room) : sizeof piece;
        const int64_t got = m_connection->Read(piece, ask);
        if (got <= 0) break;  // the end, or a failed read: the reply stays as far as it came
        AppendReplyBytes(reply, piece, static_cast<size_t>(got));
    }
    // Past the bound the rest is discarded; ending the request unread drops the connection.
    m_connection->EndRequest();
    m_reply = WString(reply);
    return true;
}

bool HttpClient::ReplyField(const WString& key, const WString& terminator, WString& value) const {
    return FindField(m_reply, key, terminator, value);
}

void HttpClient::AppendReplyBytes(std::u16string& text, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) text.push_back(bytes[i] == 0 ? u'0' : static_cast<char16_t>(bytes[i]));
}

bool HttpClient::FindField(const WString& reply, const WString& key, const WString& terminator,
                           WString& value) {
    if (reply.IsEmpty()) return false;
    const int32_t keyAt = reply.Find(key);
    if (keyAt < 0) return false;
    const int32_t terminatorAt = reply.Find(terminator, keyAt);
    if (terminatorAt < 0) return false;
    // The one character right after the key is skipped unread.
    const int32_t valueAt = keyAt + static_cast<int32_t>(key.Length()) + 1;
    value = terminatorAt > valueAt ? reply.Mid(valueAt, terminatorAt - valueAt) : WString();
    return true;
}

void HttpClient::Close() {
    // Safe from any thread: a request running on the worker is aborted and the worker itself
    // lets the handles go as it leaves the library.
    m_connection->Close();
}

bool ConnectToService(HttpClient& client) {
    return client.Open(ServerAddress::Current(), kObjectPath, kHeader, kVerb);
}
