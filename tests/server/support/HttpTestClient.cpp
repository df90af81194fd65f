// HttpTestClient: libcurl and raw sockets for the server tests.
#include "tests/server/support/HttpTestClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "server/protocol/FormDecode.h"

namespace {

// libcurl may call this several times for one reply, so it appends. A return value other than the
// byte count would make libcurl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

// The handle keeps its connection cache between requests, which is what lets a later Send reuse a
// connection.
HttpTestClient::HttpTestClient(uint16_t port) : m_curl(curl_easy_init()), m_port(port) {}

HttpTestClient::~HttpTestClient() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

TestReply HttpTestClient::Post(const std::string& body) {
    return Send("POST", "/tamon/taGamePort.jsp", body);
}

// Options stay set on the handle from one call to the next, so the method settings go back to a
// plain GET before the requested method is applied.
TestReply HttpTestClient::Send(const std::string& method, const std::string& path, const std::string& body) {
    CURL* curl = static_cast<CURL*>(m_curl);
    TestReply reply;
    std::string url = "http://127.0.0.1:" + std::to_string(m_port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // An empty "Expect:" removes the header libcurl may add to larger POSTs, which would make it
    // wait for a 100 Continue.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so body must live until the transfer ends.
        // The explicit size lets a body with zero bytes go out whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    } else if (method != "GET") {
        // This changes only the method word; libcurl still handles the transfer as a GET.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // The handle must not keep a pointer to the freed list.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (result != CURLE_OK) {
        // On failure status stays 0, body may hold a partial reply, and NewConnections still gives
        // the earlier count.
        reply.error = curl_easy_strerror(result);
        return reply;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &m_newConnections);
    return reply;
}

long HttpTestClient::NewConnections() const {
    return m_newConnections;
}

std::string FormEncode(const std::string& text) {
    return EncodeFormComponent(text);
}

int ConnectLoopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the descriptor and must close it.
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error here instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadUntilClosed(int fd, int timeoutMs, bool* closed) {
    std::string data;
    // The deadline is fixed once, so a peer that trickles data can't extend the wait.
    int64_t end = NowMs() + timeoutMs;
    *closed = false;
    for (;;) {
        int64_t left = end - NowMs();
        if (left <= 0) return data;
        pollfd wait{fd, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left));
        // A timeout or an interrupted poll goes back to the deadline check above, which ends the
        // loop.
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close; an error such as a reset counts as closed too.
        if (n <= 0) {
            *closed = true;
            return data;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
}

int64_t NowMs() {
    // The steady clock never goes back, so deadlines hold when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
