// The configuration file of `serve`: a table of good and bad files (each bad line named by
// its number), the command line winning over the file, and the real program started from a
// file (listen, metrics and TLS settings in it; a bad file refused before anything starts).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/admin/ServeConfig.h"
#include "tests/server/support/HttpTestClient.h"
#include "tests/server/support/RunProgram.h"
#include "tests/server/support/ServeProcess.h"
#include "tests/server/support/StorageEngines.h"

namespace {

const std::set<std::string> kValued = {"listen", "threads", "db", "metrics-listen"};
const std::set<std::string> kFlags = {"quiet", "https"};
const std::set<std::string> kRepeated = {"trusted-proxy"};

using Words = std::vector<std::string>;

TEST(ServeConfigTest, BadLinesAreRefusedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* message;  // empty: taken
    };
    const Case cases[] = {
        {"# a comment\n\n  listen = 127.0.0.1:9000  \r\nquiet = yes\n", ""},
        {"listen = \"0.0.0.0:80\"\ntrusted-proxy = 10.0.0.1\ntrusted-proxy = 10.0.0.2\n", ""},
        {"--threads = 4\n", ""},  // the flag's own spelling is taken too
        {"listen = 1\nlisten 127.0.0.1:80\n", "conf: line 2: expected \"key = value\""},
        {"\n\nlistne = :80\n", "conf: line 3: unknown setting \"listne\""},
        {"listen = :80\nlisten = :81\n", "conf: line 2: \"listen\" is set twice"},
        {"quiet = maybe\n", "conf: line 1: \"quiet\" takes yes or no"},
        {"threads =\n", "conf: line 1: \"threads\" needs a value"},
        {" = 4\n", "conf: line 1: a setting needs a name before \"=\""},
        {"help = yes\n", "conf: line 1: unknown setting \"help\""},
    };
    for (const Case& c : cases) {
        ServeConfig config;
        std::string error;
        bool taken = config.Parse(c.text, "conf", kValued, kFlags, kRepeated, &error);
        EXPECT_EQ(taken, *c.message == '\0') << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(ServeConfigTest, TheCommandLineWinsOverTheFile) {
    ServeConfig config;
    std::string error;
    ASSERT_TRUE(
        config.Parse("db = /srv/q.sqlite3\nlisten = :80\nthreads = 4\nquiet = yes\nhttps = no\n"
                     "trusted-proxy = 10.0.0.1\ntrusted-proxy = 10.0.0.2\n",
                     "conf", kValued, kFlags, kRepeated, &error))
        << error;
    EXPECT_EQ(config.Value("db"), "/srv/q.sqlite3");
    // Nothing given: every setting (db aside, which goes to --db), "no" flags left out.
    EXPECT_EQ(config.MergedWith({}), (Words{"--listen", ":80", "--threads", "4", "--quiet", "--trusted-proxy",
                                            "10.0.0.1", "--trusted-proxy", "10.0.0.2"}));
    // A flag on the command line drops the file's lines of that key, both spellings; words
    // after "--" are not flags.
    EXPECT_EQ(
        config.MergedWith({"--threads=8", "--trusted-proxy", "::1", "--", "--listen"}),
        (Words{"--listen", ":80", "--quiet", "--threads=8", "--trusted-proxy", "::1", "--", "--listen"}));
}

// The program itself: a file with the settings, the command line over it.
class ServeConfigProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("config");
        db = (dir / "server.sqlite3").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir;
    std::string db;
};

TEST_F(ServeConfigProgramTest, ServeTakesItsSettingsFromTheFileAndTheCommandLineOverIt) {
    std::string config = Write("server.conf", "# the club's server\ndb = " + db +
                                                  "\nlisten = 127.0.0.1:1\nmetrics-listen = 127.0.0.1:0\n"
                                                  "hash-cost = min\nquiet = yes\n");
    // The file's listen address (port 1, which needs root) is overridden by the command line.
    ServeProcess serve({"serve", "--config", config, "--listen", "127.0.0.1:0"});
    uint16_t port = serve.WaitForPort(10000);
    ASSERT_NE(port, 0) << serve.Text();
    EXPECT_NE(serve.Text().find("database " + db), std::string::npos) << serve.Text();
    EXPECT_NE(serve.Text().find(", metrics on 127.0.0.1:0 (port "), std::string::npos) << serve.Text();
    HttpTestClient client(port);
    EXPECT_EQ(client.Send("GET", "/healthz", "").status, 200);
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_EQ(serve.Stop(), 0);
    // quiet = yes: no request line.
    EXPECT_EQ(serve.Text().find("GET /healthz"), std::string::npos) << serve.Text();
}

TEST_F(ServeConfigProgramTest, ABadFileOrTlsFileStopsTheStartWithItsReason) {
    std::string badLine = Write("bad.conf", "listen = 127.0.0.1:0\n\nmax-connections = lots\n");
    std::string unknown = Write("unknown.conf", "listen = 127.0.0.1:0\nworkers = 4\n");
    std::string notPem = Write("cert.pem", "not a certificate\n");
    // Nothing listens on port 1: the start fails at the database, after the warning.
    std::string password = Write("password.conf", "db = postgresql://club:s3cretpw@127.0.0.1:1/club\n");
    std::filesystem::permissions(password, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    struct Case {
        Words args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--db", db, "serve", "--config", badLine},
         2,
         badLine + ": line 3: --max-connections must be a number"},
        {{"--db", db, "serve", "--config", unknown}, 2, unknown + ": line 2: unknown setting \"workers\""},
        {{"--db", db, "serve", "--config", (dir / "none.conf").string()},
         2,
         "cannot read the configuration file " + (dir / "none.conf").string() +
             ": No such file or directory"},
        {{"--db", db, "serve", "--config", badLine, "--no-config"}, 2, "--config and --no-config together"},
        {{"--db", db, "serve", "--tls-cert", notPem}, 2, "--tls-cert and --tls-key go together"},
        {{"--db", db, "serve", "--listen", "127.0.0.1:0", "--tls-cert", notPem, "--tls-key", notPem},
         1,
         "TLS: the certificate file " + notPem + " holds no PEM certificate"},
        {{"--db", db, "serve", "--metrics-listen", "nowhere"}, 2, "--metrics-listen "},
        {{"serve", "--config", password},
         1,
         password + " holds a database password and every user may read it"},
    };
    for (const Case& c : cases) {
        ProgramResult result = RunProgram(QUELLORBIT_SERVER_BINARY, c.args, "");
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("s3cretpw"), std::string::npos) << result.err;
    }
}

}  // namespace
