// ResourceTableTest: checks the generated resources in resources/manifest.txt against the game's
// resource table: every number present once with its type, file format, exact size, frame
// layout, font marker row, and for sounds the rate, bit depth and length.
//
// The format checks parse GIF (including a small LZW decoder for the first image), BMP, WAVE and
// PNG headers themselves, so that a fault in the kit's loaders cannot hide a fault in the files;
// the fit of the fonts is measured by the kit, as the screens measure their texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

namespace {

// Ends in a slash so that manifest.txt and the file names listed in it can be appended directly.
// The root is the source tree given by the build, so the tests do not depend on the directory they
// are run from.
const std::string kResourceDir = std::string(QUELLORBIT_SOURCE_DIR) + "/resources/";

// Decides which tests look at a row. Font rows are GIF files too and pass through the picture
// checks before the marker checks; Bitmap is apart because DecodeGif would reject its bytes.
enum class Kind { Picture, Bitmap, Font, Wave, Icon };

// One row of the table. Width and height change meaning with the kind: {270, Wave, 11025, 8, 0} is
// a sound of 11025 samples per second at 8 bits, while an icon row holds pixels.
struct Expected {
    int32_t number;
    Kind kind;
    int32_t width;       // pictures; for sounds the rate
    int32_t height;      // pictures; for sounds the bits per sample
    // When set, the width must be a multiple of it: resource 244 is 1066 wide with frames of 82,
    // which makes 13 whole frames.
    int32_t frameWidth;  // 0 when the picture is not a frame strip
};

// The game's resource table.
const Expected kTable[] = {
    {126, Kind::Picture, 240, 320, 0},   {127, Kind::Picture, 70, 30, 0},
    {131, Kind::Picture, 240, 210, 0},   {192, Kind::Picture, 500, 50, 25},
    {194, Kind::Font, 1469, 17, 0},      {195, Kind::Font, 2820, 36, 0},
    {197, Kind::Picture, 48, 4, 0},      {199, Kind::Picture, 7, 10, 0},
    {200, Kind::Picture, 22, 11, 11},    {201, Kind::Font, 1140, 13, 0},
    {202, Kind::Picture, 240, 320, 0},   {218, Kind::Picture, 76, 90, 0},
    {221, Kind::Picture, 240, 38, 0},    {229, Kind::Font, 2750, 22, 0},
    {230, Kind::Picture, 500, 50, 25},   {233, Kind::Font, 1150, 17, 0},
    {244, Kind::Picture, 1066, 215, 82}, {257, Kind::Picture, 126, 254, 0},
    {262, Kind::Picture, 44, 15, 22},    {271, Kind::Picture, 600, 200, 100},
    {272, Kind::Picture, 540, 240, 90},  {273, Kind::Picture, 800, 200, 100},
    {281, Kind::Picture, 240, 320, 0},   {282, Kind::Bitmap, 240, 320, 0},
    {284, Kind::Picture, 240, 38, 0},    {290, Kind::Picture, 140, 2, 0},
    {292, Kind::Picture, 240, 320, 0},   {307, Kind::Picture, 13, 13, 0},
    {308, Kind::Picture, 30, 13, 15},    {309, Kind::Picture, 30, 13, 15},
    {322, Kind::Picture, 880, 200, 110}, {323, Kind::Picture, 700, 200, 100},
    {326, Kind::Picture, 15, 15, 0},     {328, Kind::Font, 1150, 17, 0},
    {329, Kind::Font, 1150, 17, 0},      {330, Kind::Picture, 221, 17, 0},
    {241, Kind::Wave, 8000, 16, 0},      {254, Kind::Wave, 22255, 16, 0},
    {259, Kind::Wave, 11025, 16, 0},     {265, Kind::Wave, 8000, 16, 0},
    {266, Kind::Wave, 8000, 16, 0},      {268, Kind::Wave, 8000, 16, 0},
    {270, Kind::Wave, 11025, 8, 0},      {285, Kind::Wave, 11025, 8, 0},
    {302, Kind::Wave, 8000, 16, 0},      {104, Kind::Icon, 48, 48, 0},
};

struct ManifestEntry {
    std::string type;
    std::string file;
    // Kept so that a failure about an unexpected number can point at the manifest line it came
    // from.
    int32_t line = 0;
};

// A file that cannot be opened yields an empty vector rather than an error, which is why callers
// test for emptiness. Binary mode keeps line-end bytes inside the data unchanged.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian, as GIF, BMP and WAVE store their numbers: bytes F0 00 give 240. There is no
// bounds check, so the caller must know that at + 1 lies within the vector.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}
// Big-endian, for the PNG header. The first byte is widened to unsigned before the shift because a
// byte promoted to int would reach the sign bit when moved up by 24.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Number -> entry; duplicate numbers and malformed lines are reported as failures.
std::map<int32_t, ManifestEntry> ReadManifest() {
    // EXPECT is used throughout because gtest's ASSERT macros need a function returning void.
    // Reading therefore goes on after a bad line, and one run reports the faults of the whole
    // manifest.
    std::map<int32_t, ManifestEntry> entries;
    std::ifstream in(kResourceDir + "manifest.txt");
    EXPECT_TRUE(in.good()) << "cannot open resources/manifest.txt";
    std::string line;
    int32_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int32_t number = 0;
        ManifestEntry entry;
        entry.line = lineNumber;
        std::string extra;
        // Streaming splits on whitespace, so a line is number, type and file name. If this
        // extraction fails the stream stays failed, and the extra-field check below adds no second
        // message for the same line.
        EXPECT_TRUE(fields >> number >> entry.type >> entry.file) << "line " << lineNumber << ": " << line;
        EXPECT_FALSE(fields >> extra) << "line " << lineNumber << " has more than three fields";
        EXPECT_EQ(entries.count(number), 0u) << "number " << number << " listed twice";
        // For a number listed twice the later line replaces the earlier one, after the failure has
        // been recorded.
        entries[number] = entry;
    }
    return entries;
}

// The first image of a GIF as colour words 0x00RRGGBB, decoded from its LZW stream.
struct GifImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    // Row-major with no bounds check; the coordinates must lie inside width and height.
    // DecodePicture returns true only when these equal the table's values, so positions derived
    // from the table row are then valid.
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Works in one pass with a cursor: header, palette, extensions, image descriptor, then the joined
// LZW data, which becomes palette indices and finally colours. On failure it returns false with a
// reason in error, and out may already hold the size but no pixels.
bool DecodeGif(const std::vector<uint8_t>& b, GifImage* out, std::string* error) {
    // 13 bytes are the 6-byte signature and the 7-byte screen descriptor, so the fixed offsets 6,
    // 8 and 10 can be read after this check.
    if (b.size() < 13 || (std::string(b.begin(), b.begin() + 6) != "GIF87a" &&
                          std::string(b.begin(), b.begin() + 6) != "GIF89a")) {
        *error = "no GIF signature";
        return false;
    }
    out->width = int32_t(Le16(b, 6));
    out->height = int32_t(Le16(b, 8));
    std::vector<uint32_t> palette;
    size_t at = 13;
    auto readTable = [&](uint8_t flags) {
        // The low three bits of the flags encode the table size: 7 gives 2 << 7 = 256 colours, or
        // 768 bytes. The loop also stops at the end of the file, leaving a shorter palette that
        // the pixel check at the end can catch.
        size_t n = size_t(2) << (flags & 7);
        palette.clear();
        for (size_t i = 0; i < n && at + 2 < b.size(); ++i, at += 3)
            palette.push_back((uint32_t(b[at]) << 16) | (b[at + 1] << 8) | b[at + 2]);
    };
    if (b[10] & 0x80) readTable(b[10]);
    // Skip extensions up to the first image descriptor.
    while (at < b.size() && b[at] == 0x21) {
        // Steps over the introducer and the label. What follows is a chain of blocks, each led by
        // its length and closed by a zero length, so unknown extensions can be skipped without
        // understanding them.
        at += 2;
        while (at < b.size() && b[at] != 0) at += b[at] + 1;
        ++at;
    }
    if (at + 10 > b.size() || b[at] != 0x2C) {
        *error = "no image descriptor";
        return false;
    }
    int32_t w = int32_t(Le16(b, at + 5)), h = int32_t(Le16(b, at + 7));
    uint8_t flags = b[at + 9];
    at += 10;
    // Indices are later copied to pixels one to one. A smaller frame or an interlaced row order
    // would put them in the wrong places, so both are refused here.
    if (w != out->width || h != out->height || (flags & 0x40)) {
        *error = "image is not one full-size, non-interlaced frame";
        return false;
    }
    // A local colour table replaces the global one, since readTable clears the palette first. It
    // lies between the descriptor and the LZW data, so the cursor must pass it before the code
    // size is read.
    if (flags & 0x80) readTable(flags);
    int32_t minCode = b[at++];
    // LZW codes may straddle the boundary between two data blocks, so the length bytes are dropped
    // and the contents joined before any bits are read.
    std::vector<uint8_t> data;
    while (at < b.size() && b[at] != 0) {
        data.insert(data.end(), b.begin() + at + 1, b.begin() + at + 1 + b[at]);
        at += b[at] + 1;
    }
    // LZW: a dictionary of (prefix code, last byte, first byte, length) per code.
    const int32_t clear = 1 << minCode, end = clear + 1;
    // Codes grow to at most 12 bits, hence 4096 entries.
    std::vector<int32_t> prefix(4096), length(4096);
    std::vector<uint8_t> suffix(4096), first(4096);
    // Literals are strings of one byte. Their prefix of -1 ends the walk back through a string
    // further down.
    for (int32_t i = 0; i < clear; ++i) prefix[i] = -1, suffix[i] = first[i] = uint8_t(i), length[i] = 1;
    int32_t size = minCode + 1, next = end + 1, previous = -1;
    std::vector<uint8_t> indices;
    indices.reserve(size_t(w) * h);
    size_t bit = 0;
    std::vector<uint8_t> scratch;
    // Running out of bits ends the loop just as the end code does; whether enough pixels arrived
    // is judged afterwards.
    while (bit + size <= data.size() * 8) {
        int32_t code = 0;
        // Bits are taken from the lowest upward. A first code of 9 bits uses all of byte 0 and the
        // lowest bit of byte 1, which becomes bit 8 of the code.
        for (int32_t i = 0; i < size; ++i, ++bit) code |= ((data[bit >> 3] >> (bit & 7)) & 1) << i;
        if (code == clear) {
            // Old entries need no erasing: next marks the limit of the valid codes, and previous =
            // -1 says there is no string yet to extend.
            size = minCode + 1, next = end + 1, previous = -1;
            continue;
        }
        if (code == end) break;
        // A code may name a known entry or the one about to be defined, nothing beyond. The latter
        // also needs a previous string, which is absent right after a clear.
        if (code > next || (code == next && previous < 0)) {
            *error = "corrupt LZW stream";
            return false;
        }
        int32_t emit = code;
        if (code == next) {  // the code being defined: previous string plus its own first byte
            // Example with minCode 8: codes 5 and then 258 straight after a clear. Entry 258
            // becomes string 5 plus its own first byte, so the second code emits 5 5. The entry
            // must be filled in before it is emitted below.
            prefix[next] = previous, suffix[next] = first[previous], first[next] = first[previous];
            length[next] = length[previous] + 1;
        } else if (previous >= 0 && next < 4096) {
            // The usual case: codes 5 and then 7 define 258 as 5 7 while only 7 is emitted. Once
            // 4096 entries exist nothing more is added until a clear code arrives.
            prefix[next] = previous, suffix[next] = first[code], first[next] = first[previous];
            length[next] = length[previous] + 1;
        }
        scratch.assign(size_t(length[emit]), 0);
        // The prefix links run from the last byte to the first, so the buffer is filled from its
        // end; the stored length tells where that end is.
        for (int32_t c = emit, i = length[emit] - 1; c >= 0; c = prefix[c], --i)
            scratch[size_t(i)] = suffix[c];
        indices.insert(indices.end(), scratch.begin(), scratch.end());
        // Uses the same condition as the definitions above, so next moves exactly when an entry
        // was added. The first code after a clear adds none.
        if (previous >= 0 && next < 4096) ++next;
        // The width grows as soon as the next free code no longer fits: when next reaches 512,
        // codes become 10 bits wide. At 12 bits it stays, even with a full dictionary.
        if (next == (1 << size) && size < 12) ++size;
        previous = code;
    }
    // Surplus indices are tolerated and ignored; only a shortage is an error.
    if (indices.size() < size_t(w) * h) {
        *error = "image data ends early";
        return false;
    }
    out->pixels.resize(size_t(w) * h);
    for (size_t i = 0; i < out->pixels.size(); ++i) {
        if (indices[i] >= palette.size()) {
            *error = "pixel outside the palette";
            return false;
        }
        out->pixels[i] = palette[indices[i]];
    }
    return true;
}

// The kit compares colour keys on RGB565 pixels.
uint16_t Rgb565(uint32_t rgb) {
    // Keeps the top 5, 6 and 5 bits, so nearby colours fall together: 0xFF0202 and 0xFF0000 both
    // give 0xF800. Comparing full colour words would miss glyph pixels that match a key only after
    // this reduction.
    return uint16_t((((rgb >> 16) & 0xF8) << 8) | (((rgb >> 8) & 0xFC) << 3) | ((rgb & 0xFF) >> 3));
}

// The manifest is parsed once for the suite and then only read by the tests, so they can run in
// any order or singly. Failures found while parsing are raised during suite set-up, not inside one
// of the tests.
class ResourceTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_manifest = new std::map<int32_t, ManifestEntry>(ReadManifest()); }
    static void TearDownTestSuite() { delete s_manifest; }

    // The bytes of a resource, after checking its manifest line.
    static std::vector<uint8_t> Load(const Expected& e, const char* type) {
        auto it = s_manifest->find(e.number);
        if (it == s_manifest->end()) {
            ADD_FAILURE() << "resource " << e.number << " missing from the manifest";
            return {};
        }
        EXPECT_EQ(it->second.type, type) << "resource " << e.number;
        std::vector<uint8_t> bytes = ReadFile(kResourceDir + it->second.file);
        EXPECT_FALSE(bytes.empty()) << "resource " << e.number << ": cannot read " << it->second.file;
        return bytes;
    }

    // Returns true only if the image decoded and has the table's size. Callers rely on this before
    // reading pixels; they can skip on false without a message, as the failure has already been
    // recorded.
    static bool DecodePicture(const Expected& e, GifImage* image) {
        std::vector<uint8_t> bytes = Load(e, "GIF");
        std::string error;
        if (bytes.empty()) return false;
        if (!DecodeGif(bytes, image, &error)) {
            ADD_FAILURE() << "resource " << e.number << ": " << error;
            return false;
        }
        EXPECT_EQ(image->width, e.width) << "resource " << e.number;
        EXPECT_EQ(image->height, e.height) << "resource " << e.number;
        return image->width == e.width && image->height == e.height;
    }

    static std::map<int32_t, ManifestEntry>* s_manifest;
};

std::map<int32_t, ManifestEntry>* ResourceTable::s_manifest = nullptr;

// Compares in both directions, so an extra number and a missing one each give their own message.
// Duplicates cannot be seen here because the map has merged them; ReadManifest reports those.
TEST_F(ResourceTable, ManifestListsExactlyTheTable) {
    std::map<int32_t, bool> expected;
    for (const Expected& e : kTable) expected[e.number] = true;
    for (const auto& [number, entry] : *s_manifest) {
        EXPECT_TRUE(expected.count(number)) << "line " << entry.line << ": unexpected resource " << number;
        EXPECT_EQ(entry.file.find(' '), std::string::npos);
    }
    for (const Expected& e : kTable) EXPECT_TRUE(s_manifest->count(e.number)) << "missing " << e.number;
}

TEST_F(ResourceTable, PicturesHaveTheirSizeAndWholeFrames) {
    for (const Expected& e : kTable) {
        if (e.kind != Kind::Picture && e.kind != Kind::Bitmap && e.kind != Kind::Font) continue;
        // The bitmap is no GIF and skips only this decoder; its header has a test of its own, and
        // the kit's decoder below still has to load it.
        if (e.kind != Kind::Bitmap) {
            GifImage image;
            if (!DecodePicture(e, &image)) continue;
        }
        // Zero means no strip, and the test also keeps it from being used as a divisor.
        if (e.frameWidth) {
            EXPECT_EQ(e.width % e.frameWidth, 0) << "resource " << e.number;
        }
        // The game sees the embedded copy through the kit's decoder.
        KitSurface surface;
        EXPECT_EQ(surface.CreateSurface(e.number, u"GIF"), kKitOk) << "resource " << e.number;
        EXPECT_EQ(surface.GetWidth(), e.width) << "resource " << e.number;
        EXPECT_EQ(surface.GetHeight(), e.height) << "resource " << e.number;
    }
}

TEST_F(ResourceTable, FontStripsHoldOneMarkerAndOneGlyphPerCell) {
    for (const Expected& e : kTable) {
        if (e.kind != Kind::Font) continue;
        GifImage image;
        if (!DecodePicture(e, &image)) continue;
        // The pixel at (0, 4) lies in the first cell, the space, below the marker row, so it shows
        // the background. The fitting test takes the kit's colour key from the same spot.
        const uint16_t key = Rgb565(image.At(0, 4));
        std::vector<int32_t> markers;
        for (int32_t x = 0; x < image.width; ++x)
            if (Rgb565(image.At(x, 0)) != key) markers.push_back(x);
        // 192 markers bound 191 cells; the last marker only closes the last cell. This stops the
        // test on a mismatch because the cell numbers used below would otherwise mean different
        // characters.
        ASSERT_EQ(markers.size(), 192u) << "font " << e.number;
        EXPECT_EQ(markers.front(), 0) << "font " << e.number;
        // Every cell of a printable character other than the two blanks has a glyph pixel.
        for (size_t cell = 0; cell + 1 < markers.size(); ++cell) {
            // Cells 0 to 94 are the 95 characters U+0020 to U+007E. The strip then jumps to
            // U+00A0, which is why the second blank is cell 95.
            const bool blank = cell == 0 || cell == 95;  // U+0020 and U+00A0
            bool ink = false;
            for (int32_t x = markers[cell]; x < markers[cell + 1] && !ink; ++x)
                for (int32_t y = 1; y < image.height && !ink; ++y) ink = Rgb565(image.At(x, y)) != key;
            EXPECT_EQ(ink, !blank) << "font " << e.number << " cell " << cell;
        }
        // Texts are also drawn into surfaces keyed with black (a label wider than its clip box)
        // or with the colour word 0x0202FF (bitmap texts): a glyph pixel of either 565 value
        // would vanish there.
        for (int32_t y = 1; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                const uint16_t pixel = Rgb565(image.At(x, y));
                // Background pixels are meant to vanish, and the key may itself be one of the two
                // colours tested below.
                if (pixel == key) continue;
                ASSERT_NE(pixel, Rgb565(0x000000)) << "font " << e.number << " at " << x << "," << y;
                // Rgb565 takes red in the high byte, so the word 0x0202FF is written with its
                // bytes reversed; the value to avoid is 0xF800.
                ASSERT_NE(pixel, Rgb565(0xFF0202)) << "font " << e.number << " at " << x << "," << y;
            }
    }
}

// The texts the screens place with each font, measured by the kit itself, against the room the
// screens leave for them.
TEST_F(ResourceTable, FontsFitWhereTheScreensPutTheirTexts) {
    // One text, or two sharing a line, with the room in pixels. The name and score row has 88 - 3:
    // from x 32 to x 120 is 88, less a gap of 3.
    struct Case {
        int32_t font;
        const char16_t* text;
        int32_t spacing;  // letter spacing of the widget that draws the text
        int32_t room;     // for the texts of one line together, with a gap between them
        const char* where;
        const char16_t* second = nullptr;  // a second text sharing the room
    };
    const Case cases[] = {
        {195, u"Game is Paused!", 0, 118, "pause message from x 20, left of the counters' panel at x 138"},
        {195, u"GAME OVER", 0, 240, "game over, centred"},
        // Centred at x 120: a width of up to 60 ends at x 149, before the Best box at x 150.
        {195, u"Level 12", 0, 60, "level message, centred"},
        {194, u"You  are  7.  Score  =  999999", -1, 210, "new record line inside the panel"},
        {194, u"Hiding Balls:", -1, 74, "options label before its check box at x 85"},
        {194, u"Volume:", -1, 54, "options label before the slider at x 65"},
        {194, u"Music:", -1, 49, "options label before its check box at x 180"},
        {233, u"999999", 0, 78, "best score box"},
        {229, u"999999", 0, 96, "score box"},
        {328, u"Alexandria", -1, 88 - 3, "10-letter name from x 32, 6-digit score ending at x 120",
         u"999999"},
        {328, u"12/31/2026 ", -1, 65, "date from x 175"},
        {201, u"Space", 0, 46, "Space key label"},
        {201, u"Shift", 0, 36, "Shift key label"},
        {201, u"W", 0, 13, "widest letter key"},
        {201, u"@", 0, 13, "widest shifted key"},
        {201, u"BS", 0, 19, "backspace key"},
    };
    // The surface is only there to make the measuring call; the width comes back through the last
    // argument.
    KitSurface target;
    ASSERT_EQ(target.CreateSurface(kKitSurfaceOffscreen, 8, 8), kKitOk);
    // Several cases share a font, so each is loaded once and kept here. The map owns the fonts
    // until the loop at the end deletes them.
    std::map<int32_t, KitBitmapFont*> fonts;
    for (const Case& c : cases) {
        // A reference to the map's slot: a new number starts as null, and the assignment below
        // stores the font in the map itself.
        KitBitmapFont*& font = fonts[c.font];
        if (!font) {
            font = new KitBitmapFont();
            ASSERT_EQ(font->CreateSurface(c.font, u"GIF"), kKitOk) << "font " << c.font;
            KitColor key = 0;
            font->GetPixel(0, 4, &key);
            font->SetColorKey(key);
            ASSERT_EQ(font->CreateFont(0, nullptr), kKitOk) << "font " << c.font;
        }
        int32_t total = 0;
        for (const char16_t* text : {c.text, c.second}) {
            if (!text) continue;
            int32_t width = 0, characters = 0;
            target.DrawTextW(0, 0, text, font, kKitTextMeasure, nullptr, &width);
            while (text[characters]) ++characters;
            // Letter spacing falls between characters, so n characters have n - 1 gaps. Volume:
            // has 7 characters at -1, which takes 6 pixels off the measured width.
            total += width + c.spacing * (characters - 1);
        }
        EXPECT_LE(total, c.room) << "font " << c.font << ": " << c.where;
    }
    for (auto& [number, font] : fonts) delete font;
}

TEST_F(ResourceTable, KeyedSpritesKeepTheirKeyOutsideAndNotInside) {
    // (number, key pixel, a pixel that must be drawn): the centre of a ball face, of an exit
    // button, of a creature's first frame.
    struct Probe {
        int32_t number, keyX, keyY, insideX, insideY;
    };
    // The ball strip has faces of 25 pixels, so (12, 12) is the centre of face 0 and 412 = 16 * 25
    // + 12 the centre of face 16.
    const Probe probes[] = {{192, 0, 0, 12, 12}, {192, 0, 0, 412, 12}, {307, 5, 0, 6, 7},
                            {271, 0, 0, 50, 19}, {262, 0, 0, 5, 7},    {244, 0, 0, 5, 100}};
    for (const Probe& p : probes) {
        // The pointer is used without a null test, so a number added to the probes must also have
        // a row in kTable.
        const Expected* e = nullptr;
        for (const Expected& t : kTable)
            if (t.number == p.number) e = &t;
        GifImage image;
        if (!DecodePicture(*e, &image)) continue;
        const uint16_t key = Rgb565(image.At(p.keyX, p.keyY));
        EXPECT_NE(Rgb565(image.At(p.insideX, p.insideY)), key) << "resource " << p.number;
        // The key of this picture is sampled at (5, 0), so its corner is checked separately to
        // have the same colour.
        if (p.number == 307) {
            EXPECT_EQ(Rgb565(image.At(0, 0)), key);
        }
    }
    // Every ball face is framed by the key at its corners.
    Expected balls = {192, Kind::Picture, 500, 50, 25};
    GifImage image;
    ASSERT_TRUE(DecodePicture(balls, &image));
    const uint16_t key = Rgb565(image.At(0, 0));
    for (int32_t face = 0; face < 20; ++face)
        for (int32_t corner = 0; corner < 4; ++corner)
            EXPECT_EQ(Rgb565(image.At(face * 25 + (corner & 1) * 24, (corner >> 1) * 24)), key)
                << "face " << face;
}

TEST_F(ResourceTable, BitmapIsEightBitsPerPixel) {
    for (const Expected& e : kTable) {
        if (e.kind != Kind::Bitmap) continue;
        // The manifest lists the bitmap under the type GIF although its bytes are a BMP, and the
        // kit is asked for it by that same type.
        std::vector<uint8_t> b = Load(e, "GIF");
        // 54 bytes are the 14-byte file header and the 40-byte info header, which covers the fixed
        // offsets read below.
        ASSERT_GE(b.size(), 54u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(int32_t(Le32(b, 18)), e.width);
        const int32_t height = int32_t(Le32(b, 22));
        // BMP marks rows stored from the top down with a negative height, so either sign is
        // accepted.
        EXPECT_EQ(height < 0 ? -height : height, e.height);
        EXPECT_EQ(Le16(b, 28), 8u) << "bits per pixel";
        EXPECT_EQ(Le32(b, 30), 0u) << "uncompressed";
        // One byte per pixel makes 240 * 320 = 76800 bytes after the offset stored at 10. Rows are
        // padded to multiples of 4 bytes, and 240 already is one.
        EXPECT_GE(b.size(), Le32(b, 10) + size_t(e.width) * e.height) << "pixel data";
    }
}

TEST_F(ResourceTable, SoundsAreMonoPcmAtTheirRateAndLength) {
    for (const Expected& e : kTable) {
        if (e.kind != Kind::Wave) continue;
        std::vector<uint8_t> b = Load(e, "WAVE");
        // The smallest plain PCM file: 12 bytes of RIFF header, 24 of format chunk and 8 of data
        // chunk header.
        ASSERT_GE(b.size(), 44u) << "sound " << e.number;
        ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
        uint32_t rate = 0, bits = 0, channels = 0, format = 0, dataBytes = 0;
        // Each chunk is an 8-byte header and its contents, plus a padding byte when the size is
        // odd. A 16-byte format chunk at 12 leads to the next chunk at 36. Walking them allows
        // other chunks to stand before the data.
        for (size_t at = 12; at + 8 <= b.size(); at += 8 + Le32(b, at + 4) + (Le32(b, at + 4) & 1)) {
            const std::string id(b.begin() + at, b.begin() + at + 4);
            if (id == "fmt ") {
                format = Le16(b, at + 8), channels = Le16(b, at + 10);
                rate = Le32(b, at + 12), bits = Le16(b, at + 22);
            } else if (id == "data") {
                dataBytes = Le32(b, at + 4);
                EXPECT_LE(at + 8 + dataBytes, b.size())
                    << "sound " << e.number << ": data runs past the file";
            }
        }
        EXPECT_EQ(format, 1u) << "sound " << e.number << ": PCM";
        EXPECT_EQ(channels, 1u) << "sound " << e.number;
        EXPECT_EQ(int32_t(rate), e.width) << "sound " << e.number;
        EXPECT_EQ(int32_t(bits), e.height) << "sound " << e.number;
        // Without a format chunk both stay 0. The checks above have then failed already, and this
        // avoids dividing by zero.
        if (!rate || !bits) continue;
        // With one channel, a second takes rate times bytes per sample: 8000 at 16 bits is 16000
        // bytes, so the 1.5 second limit is 24000 bytes.
        const double seconds = double(dataBytes) / (rate * (bits / 8));
        // This one sound is held to a much longer range: at 11025 bytes a second, 20 to 40 seconds
        // are 220500 to 441000 bytes.
        if (e.number == 285) {
            EXPECT_GE(seconds, 20.0);
            EXPECT_LE(seconds, 40.0);
        } else {
            EXPECT_GE(seconds, 0.05) << "sound " << e.number;
            EXPECT_LE(seconds, 1.5) << "sound " << e.number;
        }
    }
}

TEST_F(ResourceTable, IconIsAPngOfItsSize) {
    for (const Expected& e : kTable) {
        if (e.kind != Kind::Icon) continue;
        std::vector<uint8_t> b = Load(e, "ICON");
        // The checks read up to byte 23: an 8-byte signature, the header chunk's length and name,
        // then width at 16 and height at 20. The name PNG starts at byte 1, after a non-text byte.
        ASSERT_GE(b.size(), 24u);
        EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 4), "PNG");
        EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
        EXPECT_EQ(int32_t(Be32(b, 16)), e.width);
        EXPECT_EQ(int32_t(Be32(b, 20)), e.height);
    }
}

}  // namespace
