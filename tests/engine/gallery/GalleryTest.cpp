// End to end: the widget gallery program, driven by a script under the virtual clock, must draw
// exactly the committed reference picture.
//
// On a deliberate change of the widgets or the resources, look at the new picture and, if it is
// right, copy it over reference.png (or run with QUELLORBIT_UPDATE_REFERENCE=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/KitSurface.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGalleryDir = fs::path(QUELLORBIT_SOURCE_DIR) / "tests/engine/gallery";

bool LoadPicture(const fs::path& path, KitSurface* surface) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !bytes.empty() && surface->CreateFromMemory(bytes.data(), bytes.size()) == kKitOk;
}

TEST(GalleryTest, ScriptedGalleryMatchesTheReferencePicture) {
    // Named after the program's path, so that two build trees' suites running at once keep apart.
    const fs::path work =
        fs::path(testing::TempDir()) /
        ("quellorbit-widget-gallery-" + std::to_string(std::hash<std::string>{}(QUELLORBIT_GALLERY)));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path shot = work / "gallery.png";
    const fs::path reference = kGalleryDir / "reference.png";

    const std::string command = "cd '" + work.string() + "' && '" + QUELLORBIT_GALLERY +
                                "' --headless --virtual-clock --registry '" +
                                (work / "registry.sqlite3").string() + "' --script '" +
                                (kGalleryDir / "gallery.script").string() + "' > run.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the gallery program failed; see " << (work / "run.log");

    KitSurface actual;
    ASSERT_TRUE(LoadPicture(shot, &actual)) << "no screenshot at " << shot;
    if (std::getenv("QUELLORBIT_UPDATE_REFERENCE"))
        fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
    KitSurface expected;
    ASSERT_TRUE(LoadPicture(reference, &expected)) << "no reference picture at " << reference;

    ASSERT_EQ(actual.GetWidth(), expected.GetWidth());
    ASSERT_EQ(actual.GetHeight(), expected.GetHeight());
    int32_t differing = 0;
    int32_t firstX = -1, firstY = -1;
    for (int32_t y = 0; y < actual.GetHeight(); ++y)
        for (int32_t x = 0; x < actual.GetWidth(); ++x)
            if (actual.Pixels()[y * actual.Pitch() + x] != expected.Pixels()[y * expected.Pitch() + x]) {
                if (differing++ == 0) firstX = x, firstY = y;
            }
    EXPECT_EQ(differing, 0) << differing << " pixels differ from " << reference << ", the first at ("
                            << firstX << ", " << firstY << ").\nThe new picture is " << shot
                            << "; if the change is intended, copy it over the reference.";
    // A failed run's folder stays for a look; a passing one leaves nothing behind.
    if (!HasFailure()) fs::remove_all(work);
}

}  // namespace
