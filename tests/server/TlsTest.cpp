// HTTPS served by the server itself: a certificate made for the test (openssl), a client that
// verifies the server against it, the session cookies Secure, and clear refusals of files
// that are missing, not PEM, swapped or not a pair.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/http/HttpServer.h"
#include "server/http/Router.h"
#include "server/http/TlsCredentials.h"
#include "tests/server/support/ProtocolFixture.h"
#include "tests/server/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// A self-signed certificate for localhost and 127.0.0.1 and its key, made in `dir` as
// NAME-cert.pem and NAME-key.pem; false when openssl is missing or fails.
bool MakeCertificate(const fs::path& dir, const std::string& name) {
    ProgramResult made = RunProgram(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         (dir / (name + "-key.pem")).string(), "-out", (dir / (name + "-cert.pem")).string(), "-days", "2",
         "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
        "");
    return made.exitStatus == 0;
}

struct HttpsReply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
};

size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One request over https (or any URL), trusting only the certificate in `caFile`.
HttpsReply Fetch(const std::string& url, const fs::path& caFile, const std::string& body = "") {
    HttpsReply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}

// A folder with the certificates every test here uses: "server" and an unrelated "other";
// removed at exit.
const fs::path& CertificateDir() {
    struct Folder {
        fs::path path = MakeTempDir("tls");
        bool made = MakeCertificate(path, "server") && MakeCertificate(path, "other");
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    static const fs::path none;
    return folder.made ? folder.path : none;
}

class TlsTest : public ProtocolFixture {
protected:
    ServerOptions Options() const override {
        ServerOptions options = TestServerOptions();
        std::string error;
        if (!CertificateDir().empty()) {
            options.http.tls = TlsCredentials::Load((CertificateDir() / "server-cert.pem").string(),
                                                    (CertificateDir() / "server-key.pem").string(), &error);
        }
        return options;
    }
    void SetUp() override {
        if (CertificateDir().empty()) GTEST_SKIP() << "openssl cannot make a certificate here";
        ProtocolFixture::SetUp();
    }
    std::string Url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(harness->Port()) + path;
    }
};

TEST_P(TlsTest, TheServerIsVerifiedAgainstItsCertificateAndAnswersOverHttpsOnly) {
    fs::path ca = CertificateDir() / "server-cert.pem";
    harness->AddUser("ann", "secret", "Ann");
    for (const char* host : {"localhost", "127.0.0.1"}) {
        HttpsReply health = Fetch(Url(host, "/healthz"), ca);
        ASSERT_EQ(health.code, CURLE_OK) << curl_easy_strerror(health.code);
        EXPECT_EQ(health.status, 200);
        EXPECT_EQ(health.body, "ok\n");
    }
    HttpsReply list =
        Fetch(Url("localhost", "/tamon/taGamePort.jsp"), ca, ListBody(Credentials("ann", "secret")));
    ASSERT_EQ(list.code, CURLE_OK);
    EXPECT_EQ(GameReplyField(list.body, "STATE").value_or("<none>"), "OK");
    // A client that trusts another certificate refuses the server.
    HttpsReply stranger = Fetch(Url("localhost", "/healthz"), CertificateDir() / "other-cert.pem");
    EXPECT_EQ(stranger.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(stranger.code);
    // Plain http on the TLS port gets no reply.
    HttpsReply plain = Fetch("http://127.0.0.1:" + std::to_string(harness->Port()) + "/healthz", ca);
    EXPECT_NE(plain.code, CURLE_OK);
    EXPECT_EQ(plain.status, 0);
}

TEST_P(TlsTest, TheSitesCookiesAreSecureOverTls) {
    HttpsReply signup = Fetch(Url("localhost", "/signup"), CertificateDir() / "server-cert.pem");
    ASSERT_EQ(signup.code, CURLE_OK);
    EXPECT_EQ(signup.status, 200);
    EXPECT_NE(signup.headers.find("Set-Cookie: __Host-qo_form="), std::string::npos) << signup.headers;
    EXPECT_NE(signup.headers.find("; Secure"), std::string::npos) << signup.headers;
}

// TLS does not depend on the engine: SQLite alone.
INSTANTIATE_TEST_SUITE_P(Engines, TlsTest, ::testing::Values(StorageEngines().front()),
                         [](const auto& info) { return EngineName(info.param); });

// Files that cannot serve: each refusal names the file and what is wrong with it, and never
// shows the key.
TEST(TlsCredentialsTest, BadFilesAreNamedPlainly) {
    if (CertificateDir().empty()) GTEST_SKIP() << "openssl cannot make a certificate here";
    fs::path dir = CertificateDir();
    std::string cert = (dir / "server-cert.pem").string();
    std::string key = (dir / "server-key.pem").string();
    std::string empty = (dir / "empty.pem").string();
    std::string text = (dir / "text.pem").string();
    std::ofstream(empty).close();
    std::ofstream(text) << "not a certificate\n";
    std::ifstream keyFile(key);
    std::string keyText((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    struct Case {
        std::string certificate;
        std::string key;
        std::string message;
    };
    const Case cases[] = {
        {(dir / "missing.pem").string(), key,
         "cannot read the certificate file " + (dir / "missing.pem").string() +
             ": No such file or directory"},
        {cert, (dir / "missing.pem").string(), "cannot read the key file"},
        {empty, key, "the certificate file " + empty + " is empty"},
        {text, key, "the certificate file " + text + " holds no PEM certificate"},
        {key, cert, "the certificate file " + key + " holds no PEM certificate"},  // swapped
        {cert, cert, "the key file " + cert + " holds no PEM private key (it is a certificate)"},
        {cert, text, "the key file " + text + " holds no PEM private key"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(TlsCredentials::Load(c.certificate, c.key, &error), nullptr) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.rfind("TLS: ", 0), 0u) << error;
        EXPECT_EQ(error.find("PRIVATE KEY-----"), std::string::npos) << error;
        EXPECT_EQ(error.find(keyText.substr(30, 20)), std::string::npos) << error;
    }
}

TEST(TlsCredentialsTest, AKeyThatIsNotTheCertificatesStopsTheStart) {
    if (CertificateDir().empty()) GTEST_SKIP() << "openssl cannot make a certificate here";
    std::string error;
    HttpLimits limits;
    limits.tls = TlsCredentials::Load((CertificateDir() / "server-cert.pem").string(),
                                      (CertificateDir() / "other-key.pem").string(), &error);
    ASSERT_NE(limits.tls, nullptr) << error;
    Router router;
    HttpServer server(router, limits, nullptr);
    EXPECT_FALSE(server.Start("127.0.0.1:0", &error));
    EXPECT_NE(error.find("TLS: the certificate and key were refused"), std::string::npos) << error;
}

}  // namespace
