// HttpConnection: one kept-alive HTTP connection driven by libcurl's multi interface.
//
// Each request attaches the one easy handle to the multi handle and drives it with
// curl_multi_perform and curl_multi_poll until the step it waits for (the reply head, the next
// body bytes, the end) has come. Body bytes arrive through the write callback into a pending
// buffer; when the reader falls behind, the transfer is paused (CURL_WRITEFUNC_PAUSE) so that a
// large body never piles up in memory. Keeping the easy handle and the multi handle between
// requests lets curl reuse the connection.
//
// The cross-thread handshake: the state's mutex guards the multi handle's lifetime and the
// `busy` mark, which the owner sets while it is inside curl. Close (any thread) sets the atomic
// `aborted` flag and, under the mutex, calls curl_multi_wakeup: the owner's curl_multi_poll
// returns, the owner sees the flag and leaves the transfer. While the owner is busy, Close leaves
// the release to it (`releaseOnLeave`), and the owner lets the handles go as it leaves its call;
// the handles are thus never touched by two threads at once.
#include "platform/HttpConnection.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Longest wait in one curl_multi_poll; curl wakes earlier for its own timers and for the wakeup.
constexpr int kPollMs = 1000;
// Unread body bytes held before the transfer pauses.
constexpr size_t kPendingLimit = 64 * 1024;

std::once_flag g_curlInit;

// Tests and private set-ups: a PEM file of the certificates an https server is checked against.
constexpr const char* kCaFileEnvironment = "QUELLORBIT_CA_FILE";

// What a finished transfer's result says about the server.
HttpFailure FailureOf(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return HttpFailure::kNoSuchHost;
        case CURLE_COULDNT_CONNECT:
            return HttpFailure::kRefused;
        case CURLE_OPERATION_TIMEDOUT:  // the connect limit: nobody answered the connection
        case CURLE_GOT_NOTHING:         // connected, but closed without a byte of reply
            return HttpFailure::kNoAnswer;
        case CURLE_PEER_FAILED_VERIFICATION:  // a certificate the system's store does not vouch for
        case CURLE_SSL_CACERT_BADFILE:
            return HttpFailure::kCertificate;
        case CURLE_SSL_CONNECT_ERROR:  // no TLS spoken there (a plain server), or a broken handshake
            return HttpFailure::kNoTls;
        default:
            return HttpFailure::kOther;
    }
}

}  // namespace

struct HttpConnection::State {
    // Cross-thread part.
    std::mutex mutex;
    std::atomic<bool> aborted{false};
    bool busy = false;            // the owner is inside a call (under mutex)
    bool releaseOnLeave = false;  // a Close came while busy (under mutex)
    CURLM* multi = nullptr;       // its lifetime is under mutex: Close wakes it

    // Owner part: touched only by the owner, inside Enter/Leave.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string host;
    int32_t port = 80;
    HttpScheme scheme = HttpScheme::kHttp;
    std::string body;  // curl reads the body from here during the transfer
    bool attached = false;
    bool headDone = false;
    bool done = false;
    bool paused = false;
    bool discarding = false;
    CURLcode result = CURLE_OK;
    HttpFailure failure = HttpFailure::kNone;
    int32_t headStatus = 0;
    std::string pending;
    size_t pendingAt = 0;

    size_t Unread() const { return pending.size() - pendingAt; }

    // Whether a call still runs after a Close: only the ending of a request does.
    enum class AfterClose { Refuse, Run };

    // Marks the owner busy; false (not busy) when there are no handles or the call is refused.
    bool Enter(AfterClose afterClose) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!multi || (afterClose == AfterClose::Refuse && aborted.load())) return false;
        busy = true;
        return true;
    }

    void Leave() {
        std::lock_guard<std::mutex> lock(mutex);
        busy = false;
        if (releaseOnLeave) ReleaseLocked();
    }

    void Detach() {
        if (!attached) return;
        // A paused transfer would keep its stashed bytes; let them go to the discarding callback.
        discarding = true;
        if (paused) curl_easy_pause(easy, CURLPAUSE_CONT);
        paused = false;
        // Removing an unfinished transfer makes curl close its connection rather than reuse it.
        curl_multi_remove_handle(multi, easy);
        attached = false;
        discarding = false;
        pending.clear();
        pendingAt = 0;
    }

    void ReleaseLocked() {
        releaseOnLeave = false;
        if (easy) {
            Detach();
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        curl_slist_free_all(headers);
        headers = nullptr;
    }

    // Drives the transfer until `reached` holds or the transfer is done; false when aborted or
    // the multi interface failed.
    template <typename Reached>
    bool Drive(Reached reached) {
        while (!reached() && !done) {
            if (aborted.load()) return false;
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) return false;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (reached() || done) break;
            // A wakeup that came before this call still ends it at once.
            if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) return false;
        }
        return !aborted.load();
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        State* state = static_cast<State*>(user);
        const size_t length = size * count;
        if (state->discarding) return length;
        if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
            const char* space = static_cast<const char*>(std::memchr(data, ' ', length));
            int32_t code = 0;
            if (space)
                for (const char* c = space + 1; c < data + length && *c >= '0' && *c <= '9' && code < 1000;
                     ++c)
                    code = code * 10 + (*c - '0');
            state->headStatus = code;
        } else if ((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n')) {
            // The blank line after a final (not 1xx) status ends the head.
            if (state->headStatus >= 200) state->headDone = true;
        }
        return length;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        State* state = static_cast<State*>(user);
        const size_t length = size * count;
        if (state->discarding) return length;
        state->headDone = true;  // body bytes come only after the head
        if (state->Unread() >= kPendingLimit) {
            state->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (state->pendingAt == state->pending.size()) {
            state->pending.clear();
            state->pendingAt = 0;
        }
        state->pending.append(data, length);
        return length;
    }
};

HttpConnection::HttpConnection() : m_state(std::make_unique<State>()) {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpConnection::~HttpConnection() {
    Close();
}

bool HttpConnection::Open(HttpScheme scheme, const std::string& host, int32_t port,
                          const std::string& userAgent) {
    State& s = *m_state;
    Close();
    {
        // Cleared before the handles exist, so that a Close from another thread during Open
        // still counts.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.aborted.store(false);
    }
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    if (!multi || !easy) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        return false;
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    // Direct access: no proxy, whatever the environment says.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Only the scheme asked for: an https server is never reached in the clear, nor redirected.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme == HttpScheme::kHttps ? "https" : "http");
    if (scheme == HttpScheme::kHttps) {
        // The system's store vouches for the server (curl's defaults, said here so that they stay).
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // For tests and private set-ups: the certificates to trust instead of the system's.
        if (const char* caFile = std::getenv(kCaFileEnvironment); caFile && *caFile)
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);

    std::lock_guard<std::mutex> lock(s.mutex);
    s.multi = multi;
    s.easy = easy;
    s.host = host;
    s.port = port;
    s.scheme = scheme;
    return true;
}

bool HttpConnection::Send(const std::string& verb, const std::string& path, const std::string& headerLine,
                          const std::string& body) {
    State& s = *m_state;
    if (!s.Enter(State::AfterClose::Refuse)) {
        s.failure = s.aborted.load() ? HttpFailure::kAborted : HttpFailure::kOther;
        return false;
    }
    s.Detach();
    s.headDone = false;
    s.done = false;
    s.result = CURLE_OK;
    s.headStatus = 0;
    s.body = body;

    curl_slist_free_all(s.headers);
    s.headers = nullptr;
    // One header line of the caller's; curl's own "Accept" and "Expect" are left out.
    for (const char* line : {headerLine.c_str(), "Accept:", "Expect:"}) {
        if (!*line) continue;
        curl_slist* grown = curl_slist_append(s.headers, line);
        if (grown) s.headers = grown;
    }
    const std::string url = (s.scheme == HttpScheme::kHttps ? "https://" : "http://") + s.host + ":" +
                            std::to_string(s.port) + "/" + path;
    curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s.easy, CURLOPT_POST, 1L);
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, s.body.data());
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
    curl_easy_setopt(s.easy, CURLOPT_CUSTOMREQUEST, verb == "POST" ? nullptr : verb.c_str());
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers);

    bool sent = false;
    if (curl_multi_add_handle(s.multi, s.easy) == CURLM_OK) {
        s.attached = true;
        sent = s.Drive([&s] { return s.headDone; }) && s.headDone;
    }
    if (sent)
        s.failure = HttpFailure::kNone;
    else if (s.aborted.load())
        s.failure = HttpFailure::kAborted;
    else
        s.failure = s.done ? FailureOf(s.result) : HttpFailure::kOther;
    s.Leave();
    return sent;
}

HttpFailure HttpConnection::LastFailure() const {
    return m_state->failure;
}

int64_t HttpConnection::Read(uint8_t* buffer, size_t capacity) {
    State& s = *m_state;
    if (capacity == 0) return 0;
    if (!s.Enter(State::AfterClose::Refuse)) return -1;
    int64_t got = -1;
    if (s.attached) {
        if (s.Unread() == 0 && s.paused) {
            s.paused = false;
            curl_easy_pause(s.easy, CURLPAUSE_CONT);  // may hand over stashed bytes at once
        }
        if (s.Drive([&s] { return s.Unread() > 0; })) {
            if (s.Unread() > 0) {
                const size_t n = s.Unread() < capacity ? s.Unread() : capacity;
                std::memcpy(buffer, s.pending.data() + s.pendingAt, n);
                s.pendingAt += n;
                got = static_cast<int64_t>(n);
            } else {
                got = s.result == CURLE_OK ? 0 : -1;
            }
        }
    }
    s.Leave();
    return got;
}

void HttpConnection::EndRequest() {
    State& s = *m_state;
    if (!s.Enter(State::AfterClose::Run)) return;
    s.Detach();
    s.Leave();
}

void HttpConnection::Close() {
    State& s = *m_state;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.aborted.store(true);
    if (!s.multi) return;
    if (s.busy) {
        curl_multi_wakeup(s.multi);
        s.releaseOnLeave = true;
        return;
    }
    s.ReleaseLocked();
}
