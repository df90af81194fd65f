// StandInVerifier: a stand-in for `quellorbit --verify-replay` in the server's tests.
//
// Its "replays" are text: a first line "QOFAKE", then KEY=VALUE lines (tournament, seed, score,
// log, levels, balls, version, act). It prints the verifier's one line of JSON for them, or
// misbehaves as `act` says: crash (abort), hang (sleeps), spin (burns CPU), hog (allocates
// without end), spew (writes without end), net=PORT (fails when it can reach 127.0.0.1:PORT).
// `--version` prints "quellorbit 9.9.9-test"; a replay of another version is refused as the
// game refuses one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kVersion = "9.9.9-test";

bool Reaches(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

std::string Digest(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("quellorbit %s\n", kVersion);
        return 0;
    }
    if (argc != 3 || std::string(argv[1]) != "--verify-replay") {
        std::fprintf(stderr, "usage: stand-in --verify-replay FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string bytes = buffer.str();
    std::istringstream lines(bytes);
    std::string line;
    if (!std::getline(lines, line) || line != "QOFAKE") {
        std::fprintf(stderr, "the replay is damaged: its header is not a replay's\n");
        return 1;
    }
    std::map<std::string, std::string> fields;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const std::string& act = fields["act"];
    if (act == "crash") std::abort();
    if (act == "hang") {
        for (;;) pause();
    }
    if (act == "spin") {
        volatile uint64_t counter = 0;
        for (;;) counter = counter + 1;
    }
    if (act == "hog") {
        std::vector<std::vector<char>> blocks;
        for (;;) blocks.emplace_back(std::vector<char>(64 << 20, 'x'));
    }
    if (act == "spew") {
        for (;;) std::fputs("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n", stdout);
    }
    if (act.rfind("net=", 0) == 0 && Reaches(std::atoi(act.c_str() + 4))) {
        std::fprintf(stderr, "the network was reachable\n");
        return 1;
    }
    if (fields["version"] != kVersion) {
        std::fprintf(stderr, "the replay was made by version %s; this verifier plays version %s\n",
                     fields["version"].c_str(), kVersion);
        return 1;
    }
    std::printf(
        "{\"score\":%s,\"levels\":%s,\"log\":\"%s\",\"balls\":%s,\"tournament\":%s,\"seed\":%s,\"version\":"
        "\"%s\","
        "\"digest\":\"%s\"}\n",
        fields["score"].c_str(), fields.count("levels") ? fields["levels"].c_str() : "1",
        fields["log"].c_str(), fields.count("balls") ? fields["balls"].c_str() : "10",
        fields["tournament"].c_str(), fields["seed"].c_str(), kVersion, Digest(bytes).c_str());
    return 0;
}
