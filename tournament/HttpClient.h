// HttpClient: the game's only network client, form POSTs to the tournament server.
//
// Opens a connection to the server, sends requests one at a time on it, reads each reply body
// completely into text (each byte one character: a zero byte becomes "0", 0x80..0xFF become
// U+0080..U+00FF) and extracts fields of the form key, one character, value, terminator. The HTTP
// status is not examined. A reply is read up to kMaxReplyBytes; past it the reply is cut there
// as if the read had failed, so that a broken server cannot exhaust memory.
// Depends on platform/HttpConnection (libcurl) and the server setting of the string table.
//
// Threads: one worker thread makes every call; the one exception is Close, which another thread
// may call to abort a request blocked on the network (the request then returns at once: false
// while sending, true with the part read while reading). The client is destroyed only after the
// worker is done with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/WString.h"
#include "platform/HttpFailure.h"

class HttpConnection;

class HttpClient {
public:
    // How much of one reply is kept (a real list or table reply is a few KiB).
    static constexpr int64_t kMaxReplyBytes = 4 * 1024 * 1024;
    // How many bytes one read asks for.
    static constexpr int32_t kReadPieceBytes = 256;

    // Closed, with empty texts.
    HttpClient();
    // Close, then free the texts.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Stores the texts and prepares the connection to `host` ("HOST[:PORT]", port 80 when
    // absent); contacts nobody yet. False, with nothing left open, when the host is not a valid
    // address or the library fails.
    bool Open(const WString& host, const WString& objectPath, const WString& header, const WString& verb);
    // Sends one request with the low 8 bits of each body character as its bytes and reads the
    // reply. True when it was sent and its reply read (also when the read was cut short); false
    // when opening or sending the request failed.
    bool Request(const WString& body);
    // The value after `key` and one skipped character up to the first `terminator` after the
    // key, from the last reply. False when the reply is empty or either is missing.
    bool ReplyField(const WString& key, const WString& terminator, WString& value) const;
    // Any thread: closes the connection; a request blocked on it returns at once.
    void Close();
    // Why the last Request failed as far as the network tells it (kNone after one that was
    // sent); for the message that names the server.
    HttpFailure LastFailure() const { return m_lastFailure; }

    // Reply bytes as characters: a zero byte becomes "0", every other byte the character of its
    // code.
    static void AppendReplyBytes(std::u16string& text, const uint8_t* bytes, size_t count);
    // ReplyField's rule on any text.
    static bool FindField(const WString& reply, const WString& key, const WString& terminator,
                          WString& value);

    // The body of the last reply, as characters.
    const WString& Reply() const { return m_reply; }
    const WString& Host() const { return m_host; }
    const WString& ObjectPath() const { return m_objectPath; }
    const WString& Header() const { return m_header; }
    const WString& Verb() const { return m_verb; }

private:
    std::unique_ptr<HttpConnection> m_connection;
    WString m_host;
    WString m_objectPath;
    WString m_header;
    WString m_verb;
    WString m_reply;
    HttpFailure m_lastFailure = HttpFailure::kNone;
};

// Opens `client` to the tournament server: string table entry 2 (or its override) as host, the
// object path "tamon/taGamePort.jsp", the form content type header and the verb "POST".
bool ConnectToService(HttpClient& client);
