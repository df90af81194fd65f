// Tests of the resource embedder: a fixture project embeds a small manifest and string table of
// its own through resources/CMakeLists.txt, and a dump of the generated tables is compared with
// the files. A manifest line naming a missing file must stop the build, naming the line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/EmbeddedResources.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs a shell command; its exit status and everything it wrote.
int RunCommand(const std::string& command, std::string* output) {
    output->clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output->append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Prints every row of both tables and a few lookups, bytes in hex.
constexpr const char* kDumpProgram = R"(#include <cstdio>
#include "platform/EmbeddedResources.h"
static void Hex(const unsigned char* p, size_t n) { for (size_t i = 0; i < n; ++i) std::printf("%02x", p[i]); }
int main() {
    size_t count = 0;
    const EmbeddedResource* r = EmbeddedResourceTable(&count);
    for (size_t i = 0; i < count; ++i) { std::printf("R %d %s %zu ", r[i].number, r[i].type, r[i].size); Hex(r[i].data, r[i].size); std::printf("\n"); }
    const EmbeddedString* s = EmbeddedStringTable(&count);
    for (size_t i = 0; i < count; ++i) { std::printf("S %d ", s[i].number); Hex((const unsigned char*)s[i].utf8, __builtin_strlen(s[i].utf8)); std::printf("\n"); }
    const EmbeddedResource* w = FindEmbeddedResource(302, "wave");
    std::printf("find 302 wave %s\n", w ? w->type : "none");
    std::printf("find 302 GIF %s\n", FindEmbeddedResource(302, "GIF") ? "found" : "none");
    std::printf("number 126 %s\n", FindEmbeddedResourceByNumber(126) ? FindEmbeddedResourceByNumber(126)->type : "none");
    std::printf("string 9 %s\n", FindEmbeddedString(9) ? "found" : "none");
}
)";

std::string HexOf(const std::string& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

class EmbedderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::path(::testing::TempDir()) / ("embedder-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "project" / "res" / "sounds");
        const std::string source = QUELLORBIT_SOURCE_DIR;
        Write(m_root / "project" / "CMakeLists.txt",
              "cmake_minimum_required(VERSION 3.20)\nproject(EmbedFixture CXX)\nset(CMAKE_CXX_STANDARD 20)\n"
              "set(QUELLORBIT_RESOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/res)\n"
              "add_subdirectory(" +
                  source + "/resources resources)\nadd_executable(dump dump.cpp " + source +
                  "/platform/EmbeddedResources.cpp)\ntarget_link_libraries(dump qo_resources)\n");
        Write(m_root / "project" / "dump.cpp", kDumpProgram);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Configures and builds the fixture; the exit status of the first step that fails, or 0.
    int Build(std::string* output) {
        const std::string build = (m_root / "build").string();
        const std::string project = (m_root / "project").string();
        int status = RunCommand("cmake -S '" + project + "' -B '" + build + "' -G Ninja", output);
        if (status != 0) return status;
        return RunCommand("cmake --build '" + build + "'", output);
    }

    fs::path Res(const std::string& name) const { return m_root / "project" / "res" / name; }

    fs::path m_root;
};

TEST_F(EmbedderTest, EmbedsEveryListedFileAndTheStringsByteForByte) {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    const std::string wave = "RIFF\x04\0\0\0WAVE"s;
    const std::string odd = "\x01\x02\x03"s;
    Write(Res("big.gif"), big);
    Write(Res("sounds/click.wav"), wave);
    Write(Res("odd name.ico"), odd);
    // Comments, blank lines, CRLF endings and a type in lower case.
    Write(Res("manifest.txt"),
          "# pictures\n126 GIF big.gif\r\n\n   \n302 wave sounds/click.wav\n104 ICON odd name.ico");
    // Texts are taken literally: backslashes, quotes, semicolons, brackets, UTF-8, inner spaces.
    const std::string text1 = "Software\\ta-mon\\Quellorbit";
    const std::string text3 = "a;b [c] \"q\"  \\n \xc3\xa9 end ";
    Write(Res("strings.txt"), "1 " + text1 + "\n2 localhost\r\n3 " + text3 + "\n");

    std::string output;
    ASSERT_EQ(Build(&output), 0) << output;
    ASSERT_EQ(RunCommand("'" + (m_root / "build" / "dump").string() + "'", &output), 0) << output;
    const std::string expected = "R 126 GIF 300000 " + HexOf(big) + "\nR 302 WAVE 12 " + HexOf(wave) +
                                 "\nR 104 ICON 3 " + HexOf(odd) + "\nS 1 " + HexOf(text1) + "\nS 2 " +
                                 HexOf("localhost") + "\nS 3 " + HexOf(text3) +
                                 "\nfind 302 wave WAVE\nfind 302 GIF none\nnumber 126 GIF\nstring 9 none\n";
    EXPECT_EQ(output, expected);

    // A listed file edited in place (same size) is embedded again.
    big[0] = static_cast<char>(big[0] ^ 0x55);
    Write(Res("big.gif"), big);
    ASSERT_EQ(RunCommand("cmake --build '" + (m_root / "build").string() + "'", &output), 0) << output;
    ASSERT_EQ(RunCommand("'" + (m_root / "build" / "dump").string() + "'", &output), 0) << output;
    EXPECT_NE(output.find("R 126 GIF 300000 " + HexOf(big) + "\n"), std::string::npos);
}

TEST_F(EmbedderTest, MissingFileOrBadLineStopsTheBuildNamingTheLine) {
    Write(Res("a.gif"), "GIF89a");
    Write(Res("strings.txt"), "1 x\n");
    const struct {
        const char* manifest;
        const char* message;
    } cases[] = {
        {"126 GIF a.gif\n# c\n\n200 GIF nothere.gif\n",
         "manifest.txt line 4 names a missing file nothere.gif"},
        {"126 GIF a.gif\n127 PNG a.gif\n", "manifest.txt line 2 has type PNG"},
        {"126GIF a.gif\n", "manifest.txt line 1 is not `<number> <TYPE> <file>`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        Write(Res("manifest.txt"), c.manifest);
        std::string output;
        EXPECT_NE(Build(&output), 0);
        // CMake wraps long messages; compare with the line breaks and indents taken out.
        std::string flat;
        for (size_t i = 0; i < output.size(); ++i) {
            if (output[i] == '\n') {
                while (i + 1 < output.size() && output[i + 1] == ' ') ++i;
                flat += ' ';
            } else {
                flat += output[i];
            }
        }
        EXPECT_NE(flat.find(c.message), std::string::npos) << output;
    }
}

}  // namespace
