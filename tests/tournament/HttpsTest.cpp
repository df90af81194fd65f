// Tests of the game's https: a small TLS server started here (python3's ssl, a certificate made
// with openssl for this run) answers the client; the certificate must be one the client trusts
// (QUELLORBIT_CA_FILE stands in for the system's store) and must name the host; a plain server
// asked for TLS, and a TLS server asked in the clear, fail without a reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/HttpFailure.h"
#include "shell/ChildProcess.h"
#include "support/LoopbackHttpServer.h"
#include "tournament/HttpClient.h"

namespace {

// Answers every POST with "STATE=OK%" and the path it was sent to; prints its port first.
constexpr const char* kTlsServer = R"py(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = ("STATE=OK%PATH=" + self.path + "%").encode("ascii")
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *arguments):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = childprocess::MakeTempDir();
        ASSERT_FALSE(m_dir.empty());
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost -keyout '" +
            m_dir + "/key.pem' -out '" + m_dir + "/cert.pem' > '" + m_dir + "/openssl.txt' 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0) << childprocess::ReadFile(m_dir + "/openssl.txt");
        childprocess::WriteFile(m_dir + "/tls-server.py", kTlsServer);
        m_server = std::make_unique<childprocess::Child>(
            std::vector<std::string>{"/usr/bin/python3", m_dir + "/tls-server.py", m_dir + "/cert.pem",
                                     m_dir + "/key.pem"},
            std::vector<std::string>{}, m_dir);
        ASSERT_TRUE(m_server->Started());
        for (int i = 0; i < 500 && m_port.empty(); ++i) {
            const std::string out = m_server->Out();
            if (out.find('\n') != std::string::npos) m_port = out.substr(0, out.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(m_port.empty()) << m_server->Err();
    }
    void TearDown() override {
        unsetenv("QUELLORBIT_CA_FILE");
        if (m_server) m_server->Kill();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    void TrustTheTestCertificate() { setenv("QUELLORBIT_CA_FILE", (m_dir + "/cert.pem").c_str(), 1); }
    // One request to `address`; the reply, or empty with the failure.
    std::string Ask(const std::string& address, HttpFailure* failure) {
        HttpClient client;
        EXPECT_TRUE(client.Open(WString::FromUtf8(address), u"tamon/taGamePort.jsp",
                                u"Content-Type: application/x-www-form-urlencoded", u"POST"));
        const bool sent = client.Request(u"cmd=getTourList");
        *failure = client.LastFailure();
        return sent ? client.Reply().ToUtf8() : std::string();
    }

    std::string m_dir;
    std::string m_port;
    std::unique_ptr<childprocess::Child> m_server;
};

TEST_F(HttpsTest, ATrustedServerIsReachedOverTls) {
    TrustTheTestCertificate();
    HttpFailure failure = HttpFailure::kOther;
    EXPECT_EQ(Ask("https://localhost:" + m_port, &failure), "STATE=OK%PATH=/tamon/taGamePort.jsp%");
    EXPECT_EQ(failure, HttpFailure::kNone);
}

TEST_F(HttpsTest, ACertificateNotTrustedOrNotNamingTheHostIsRefused) {
    const struct {
        bool trusted;
        std::string address;
    } cases[] = {
        {false, "https://localhost:" + m_port},  // signed by nobody the system's store knows
        {true, "https://127.0.0.1:" + m_port},   // trusted, but it names localhost only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        if (c.trusted)
            TrustTheTestCertificate();
        else
            unsetenv("QUELLORBIT_CA_FILE");
        HttpFailure failure = HttpFailure::kNone;
        EXPECT_EQ(Ask(c.address, &failure), "");
        EXPECT_EQ(failure, HttpFailure::kCertificate);
    }
}

TEST_F(HttpsTest, TheSchemeMustMatchTheServer) {
    TrustTheTestCertificate();
    // Plain HTTP to the TLS server: no reply the client could read.
    HttpFailure failure = HttpFailure::kNone;
    EXPECT_EQ(Ask("localhost:" + m_port, &failure), "");
    EXPECT_NE(failure, HttpFailure::kNone);
    // TLS to a plain server: a server that answers the greeting with plain text is said as
    // speaking no TLS; this one waits for a request line that never comes, so it is silent.
    LoopbackHttpServer plain;
    plain.SetDefault(LoopbackHttpServer::Step::Reply("STATE=OK%"));
    EXPECT_EQ(Ask("https://" + plain.Address(), &failure), "");
    EXPECT_TRUE(failure == HttpFailure::kNoTls || failure == HttpFailure::kNoAnswer)
        << static_cast<int>(failure);
}

}  // namespace
