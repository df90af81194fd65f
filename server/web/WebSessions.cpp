// WebSessions: session cookies, form cookies and form tokens (libsodium).
#include "server/web/WebSessions.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "server/common/Clock.h"

namespace {

constexpr size_t kIdBytes = 16;  // 128 bits
constexpr int64_t kFormCookieSeconds = 86400;
constexpr size_t kSecretBytes = 32;
// A session's expiry is written again only when it moves by at least this much, so a visitor
// clicking through the pages does not make a write of every view.
constexpr int64_t kExpiryStepSeconds = 60;

std::string Hex(const unsigned char* bytes, size_t size) {
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

std::string RandomId() {
    unsigned char bytes[kIdBytes];
    randombytes_buf(bytes, sizeof bytes);
    return Hex(bytes, sizeof bytes);
}

// An id as this server makes them: 32 lower-case hex digits. Anything else a browser sends is
// ignored before it reaches the storage.
bool WellFormedId(std::string_view id) {
    if (id.size() != kIdBytes * 2) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

WebSessions::WebSessions(Storage& storage, const Clock& clock, WebSessionSettings settings)
    : m_storage(storage), m_clock(clock), m_settings(settings) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be used (no random source)");
    // The first process to start on a database makes the secret; the others read it.
    unsigned char candidate[kSecretBytes];
    randombytes_buf(candidate, sizeof candidate);
    m_formSecret = m_storage.ServerSecret(kFormSecretName, Hex(candidate, sizeof candidate));
    sodium_memzero(candidate, sizeof candidate);
}

const char* WebSessions::SessionCookieName() const {
    return m_settings.secureCookies ? kSecureSessionCookie : kSessionCookie;
}

const char* WebSessions::FormCookieName() const {
    return m_settings.secureCookies ? kSecureFormCookie : kFormCookie;
}

std::optional<std::string> WebSessions::Cookie(const HttpRequest& request, std::string_view name) {
    for (const auto& [header, value] : request.headers) {
        if (header != "cookie") continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            size_t end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            size_t equals = pair.find('=');
            if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
                return std::string(pair.substr(equals + 1));
            }
        }
    }
    return std::nullopt;
}

std::string WebSessions::HashId(std::string_view sessionId) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(sessionId.data()),
                       sessionId.size(), nullptr, 0);
    return Hex(hash, sizeof hash);
}

std::string WebSessions::CookieText(std::string_view name, std::string_view value, int64_t maxAge) const {
    std::string text = std::string(name) + "=" + std::string(value) +
                       "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Lax";
    if (m_settings.secureCookies) text += "; Secure";
    return text;
}

Visitor WebSessions::Identify(const HttpRequest& request) const {
    Visitor visitor;
    if (auto id = Cookie(request, SessionCookieName()); id && WellFormedId(*id)) {
        const int64_t now = m_clock.NowUtc();
        if (auto session = m_storage.FindSession(HashId(*id), now)) {
            // The idle deadline moves on with each visit, never past the session's lifetime.
            int64_t expires =
                std::min(session->createdUtc + m_settings.sessionSeconds, now + m_settings.idleSeconds);
            if (std::llabs(expires - session->expiresUtc) >= kExpiryStepSeconds) {
                m_storage.ExtendSession(session->idHash, expires);
            }
            visitor.account = m_storage.FindAccountById(session->accountId);
            // An account the admin locked is logged out of the pages as well as the game.
            if (visitor.account && visitor.account->adminLocked) visitor.account.reset();
            if (visitor.account) visitor.sessionId = *id;
        }
    }
    if (auto form = Cookie(request, FormCookieName()); form && WellFormedId(*form))
        visitor.formCookie = *form;
    return visitor;
}

void WebSessions::EnsureFormCookie(Visitor* visitor) const {
    if (visitor->account || !visitor->formCookie.empty()) return;
    visitor->formCookie = RandomId();
    visitor->setCookies.push_back(CookieText(FormCookieName(), visitor->formCookie, kFormCookieSeconds));
}

void WebSessions::StartSession(const Account& account, Visitor* visitor) const {
    if (!visitor->sessionId.empty()) m_storage.DeleteSession(HashId(visitor->sessionId));
    WebSession session;
    std::string id = RandomId();
    session.idHash = HashId(id);
    session.accountId = account.id;
    session.createdUtc = m_clock.NowUtc();
    session.expiresUtc = session.createdUtc + std::min(m_settings.sessionSeconds, m_settings.idleSeconds);
    m_storage.CreateSession(session);
    visitor->account = account;
    visitor->sessionId = id;
    visitor->setCookies.push_back(CookieText(SessionCookieName(), id, m_settings.sessionSeconds));
}

void WebSessions::EndSession(Visitor* visitor) const {
    if (!visitor->sessionId.empty()) m_storage.DeleteSession(HashId(visitor->sessionId));
    visitor->account.reset();
    visitor->sessionId.clear();
    visitor->setCookies.push_back(CookieText(SessionCookieName(), "", 0));
}

void WebSessions::EndAllSessions(Visitor* visitor) const {
    if (visitor->account) m_storage.DeleteSessionsOfAccount(visitor->account->id, "");
    EndSession(visitor);
}

void WebSessions::EndOtherSessions(Visitor* visitor) const {
    if (!visitor->account) return;
    Account account = *visitor->account;
    m_storage.DeleteSessionsOfAccount(account.id, "");
    visitor->sessionId.clear();
    StartSession(account, visitor);
}

std::string WebSessions::FormToken(const Visitor& visitor, std::string_view form) const {
    const std::string& binding = visitor.FormBinding();
    if (binding.empty()) return {};
    // The MAC key is the visitor's own secret (the session id or the form cookie, 128 random
    // bits that only the visitor's browser holds) keyed with the server's form secret: shared
    // through the database, so a form made by one server process is accepted by another behind
    // the same proxy, and after a restart; and whoever knows a cookie cannot work out its
    // tokens without this server (ReadPostedForm turns down forms another site's page posts).
    unsigned char serverKey[crypto_generichash_KEYBYTES];
    crypto_generichash(serverKey, sizeof serverKey,
                       reinterpret_cast<const unsigned char*>(m_formSecret.data()), m_formSecret.size(),
                       nullptr, 0);
    unsigned char key[crypto_auth_KEYBYTES];
    const std::string keyText = "quellorbit form key\n" + binding;
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(keyText.data()),
                       keyText.size(), serverKey, sizeof serverKey);
    sodium_memzero(serverKey, sizeof serverKey);
    const std::string message = "quellorbit form\n" + std::string(form);
    unsigned char mac[crypto_auth_BYTES];
    crypto_auth(mac, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
    sodium_memzero(key, sizeof key);
    return Hex(mac, sizeof mac);
}

bool WebSessions::CheckFormToken(const Visitor& visitor, std::string_view form,
                                 std::string_view token) const {
    std::string expected = FormToken(visitor, form);
    if (expected.empty() || token.size() != expected.size()) return false;
    return sodium_memcmp(expected.data(), token.data(), expected.size()) == 0;
}
