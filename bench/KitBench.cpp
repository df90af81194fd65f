// KitBench: speed of the graphics kit's drawing, one operation at a time and as one heavy game
// frame, set against SDL2's own software blitters composing the same frame and against a plain
// memcpy of one 240 x 320 16-bit frame.
//
// The heavy frame: an opaque 240 x 320 background, a 126 x 254 picture at opacity 100, N
// colour-keyed 25 x 25 sprites (60 by default; 15..240 to show the growth), 450 colour-keyed
// 8 x 8 pieces each at its own opacity, and 10 text labels in a bitmap font (a synthetic strip).
// Set KIT_BENCH_SHOTS to a folder to write both compositions as PNG files for a look.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchSummary.h"
#include "platform/KitBitmapFont.h"
#include "platform/KitSurface.h"

namespace {

constexpr int32_t kPieceCount = 450;
constexpr int32_t kLabelCount = 10;
constexpr int32_t kMaxSprites = 240;
constexpr uint16_t kKey = 0xF81F;  // magenta, the pictures' transparent colour
constexpr int32_t kFontHeight = 17;

uint16_t Scatter(uint32_t i) {
    return static_cast<uint16_t>((i * 2654435761u) >> 13);
}

uint16_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

template <typename F>
void Paint(KitSurface& s, int32_t w, int32_t h, F f) {
    s.CreateSurface(kKitSurfaceOffscreen, w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            s.Pixels()[y * w + x] = f(x, y);
        }
    }
}

struct Placement {
    int32_t x, y;
    KitRect source;
    uint8_t opacity;
};

// The pictures and where everything goes; built once, so a frame allocates nothing.
struct HeavyScene {
    KitSurface back, background, tubes, tubesMask, balls, pieces;
    KitBitmapFont font;
    std::vector<Placement> sprites, bits;
    std::vector<KitPoint> labelAt;
    const char16_t* labels[kLabelCount] = {u"Score 12345", u"Level 7",   u"Balls 93",   u"Best 404040",
                                           u"Bonus +250",  u"Paused",    u"Quellorbit", u"Hall of fame",
                                           u"Tournament",  u"Game over!"};

    HeavyScene() {
        back.CreateSurface(kKitSurfaceOffscreen, 240, 320);
        Paint(background, 240, 320, [](int32_t x, int32_t y) { return Rgb(x / 8, y / 5, (x + y) / 18); });
        Paint(tubes, 126, 254, [](int32_t x, int32_t y) { return Scatter(x + 126 * y) | 0x0821; });
        Paint(tubesMask, 126, 254, [](int32_t x, int32_t) { return Rgb(0, x / 2, 0); });
        // 20 ball faces of 25 x 25 side by side (a 500 x 50 sheet, as the game's), round, keyed.
        Paint(balls, 500, 50, [](int32_t x, int32_t y) {
            const int32_t cx = x % 25 - 12, cy = y % 25 - 12;
            return cx * cx + cy * cy <= 144 ? Rgb((x / 25) + 8, 20 + cy + 12, 31 - (x / 25)) : kKey;
        });
        Paint(pieces, 40, 8, [](int32_t x, int32_t y) {
            const int32_t cx = 2 * (x % 8) - 7, cy = 2 * y - 7;
            return cx * cx + cy * cy <= 60 ? Rgb(31 - x / 2, 63 - 2 * y, x / 2) : kKey;
        });
        balls.SetColorKey(Kit565ToColor(kKey));
        pieces.SetColorKey(Kit565ToColor(kKey));
        MakeFont();
        for (int32_t i = 0; i < kMaxSprites; ++i) {
            const int32_t face = i % 20, layer = i / 50;
            sprites.push_back({8 + 25 * (i % 5) + 3 * layer,
                               63 + 25 * ((i / 5) % 10) - 2 * layer,
                               {25 * face, 0, 25 * face + 25, 25},
                               255});
        }
        for (int32_t i = 0; i < kPieceCount; ++i) {
            const int32_t f = i % 5;
            bits.push_back({(i * 53) % 232,
                            (i * 97) % 312,
                            {8 * f, 0, 8 * f + 8, 8},
                            static_cast<uint8_t>(1 + (i * 37) % 254)});
        }
        for (int32_t j = 0; j < kLabelCount; ++j) {
            labelAt.push_back({5 + 7 * j, 8 + 30 * j});
        }
    }

    // A strip in the kit's font layout: markers in row 0, cells 5..9 wide, blocky glyphs.
    void MakeFont() {
        std::vector<int32_t> left(KitBitmapFont::kGlyphCount + 1, 0);
        for (int32_t i = 0; i < KitBitmapFont::kGlyphCount; ++i) {
            left[i + 1] = left[i] + 5 + (i * 7) % 5;
        }
        const int32_t width = left.back() + 1;
        const uint16_t key = Rgb(0, 0, 2);
        Paint(font, width, kFontHeight, [&](int32_t x, int32_t y) {
            int32_t cell = 0;
            while (cell < KitBitmapFont::kGlyphCount && left[cell + 1] <= x) {
                ++cell;
            }
            const int32_t cx = x - left[cell];
            if (y == 0) {
                return cx == 0 ? uint16_t{0xFFFF} : key;
            }
            const bool ink = cell < KitBitmapFont::kGlyphCount && cx > 0 && y > 3 && y < 15 &&
                             ((cx + y + cell) % 3 != 0 || cx == 1);
            return ink ? Rgb(31, 63, 31) : key;
        });
        font.SetColorKey(Kit565ToColor(key));
        font.CreateFont(0, nullptr);
    }

    void ComposeKit(int32_t spriteCount) {
        back.BltFast(0, 0, &background, nullptr, 0, nullptr);
        const KitBltFx tubesFx{100};
        back.BltFast(8, 55, &tubes, nullptr, kKitBltOpacity, &tubesFx);
        for (int32_t i = 0; i < spriteCount; ++i) {
            const Placement& p = sprites[i];
            back.BltFast(p.x, p.y, &balls, &p.source, kKitBltColorKey, nullptr);
        }
        for (const Placement& p : bits) {
            const KitBltFx fx{p.opacity};
            back.BltFast(p.x, p.y, &pieces, &p.source, kKitBltColorKey | kKitBltOpacity, &fx);
        }
        for (int32_t j = 0; j < kLabelCount; ++j) {
            back.DrawTextW(labelAt[j].x, labelAt[j].y, labels[j], &font, kKitTextDraw, nullptr, nullptr);
        }
    }
};

HeavyScene& Scene() {
    static HeavyScene scene;
    return scene;
}

// The same scene as SDL surfaces: keyed pictures carry SDL's colour key (optionally RLE
// encoded), translucent ones an alpha modulation. Every piece has its own surface with its
// opacity set once, since changing a surface's alpha modulation per blit rebuilds its blit map.
struct SdlScene {
    SDL_Surface* back = nullptr;
    SDL_Surface* background = nullptr;
    SDL_Surface* tubes = nullptr;
    SDL_Surface* balls = nullptr;
    SDL_Surface* font = nullptr;
    std::vector<SDL_Surface*> pieces;

    static SDL_Surface* From(const KitSurface& s) {
        SDL_Surface* out =
            SDL_CreateRGBSurfaceWithFormat(0, s.GetWidth(), s.GetHeight(), 16, SDL_PIXELFORMAT_RGB565);
        for (int32_t y = 0; y < s.GetHeight(); ++y) {
            std::memcpy(static_cast<uint8_t*>(out->pixels) + y * out->pitch, s.Pixels() + y * s.Pitch(),
                        static_cast<size_t>(s.GetWidth()) * 2);
        }
        SDL_SetSurfaceBlendMode(out, SDL_BLENDMODE_NONE);
        return out;
    }

    // How the scene is handed to SDL, as bits: kRleSprites and kRleFont RLE-encode the
    // colour-keyed sprite sheet and the font strip, kRlePieces the pieces; kPixelAlphaPieces
    // makes each piece an ARGB8888 surface whose alpha holds its opacity (0 where keyed), which
    // SDL blends onto RGB565 with its per-pixel-alpha blitter, instead of an RGB565 surface with
    // a colour key and an alpha modulation.
    static constexpr int kRleSprites = 1, kRleFont = 2, kRlePieces = 4, kPixelAlphaPieces = 8;
    static constexpr int kModeCount = 16;

    explicit SdlScene(int mode) {
        HeavyScene& k = Scene();
        back = From(k.back);
        background = From(k.background);
        tubes = From(k.tubes);
        SDL_SetSurfaceBlendMode(tubes, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceAlphaMod(tubes, 100);
        balls = From(k.balls);
        SDL_SetColorKey(balls, SDL_TRUE, kKey);
        SDL_SetSurfaceRLE(balls, (mode & kRleSprites) != 0 ? 1 : 0);
        font = From(k.font);
        SDL_SetColorKey(font, SDL_TRUE, k.font.ColorKey());
        SDL_SetSurfaceRLE(font, (mode & kRleFont) != 0 ? 1 : 0);
        for (const Placement& p : k.bits) {
            KitSurface piece;
            piece.CreateSurface(kKitSurfaceOffscreen, 8, 8);
            piece.BltFast(0, 0, &k.pieces, &p.source, 0, nullptr);
            SDL_Surface* s = From(piece);
            if ((mode & kPixelAlphaPieces) != 0) {
                SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
                SDL_FreeSurface(s);
                s = argb;
                for (int32_t i = 0; i < 64; ++i) {
                    uint32_t& px = static_cast<uint32_t*>(s->pixels)[(i / 8) * (s->pitch / 4) + i % 8];
                    const bool keyed = piece.Pixels()[i] == kKey;
                    px = (px & 0x00FFFFFFu) | (keyed ? 0u : uint32_t{p.opacity} << 24);
                }
                SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
            } else {
                SDL_SetColorKey(s, SDL_TRUE, kKey);
                SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
                SDL_SetSurfaceAlphaMod(s, p.opacity);
            }
            SDL_SetSurfaceRLE(s, (mode & kRlePieces) != 0 ? 1 : 0);
            pieces.push_back(s);
        }
    }
    ~SdlScene() {
        for (SDL_Surface* s : {back, background, tubes, balls, font}) {
            SDL_FreeSurface(s);
        }
        for (SDL_Surface* s : pieces) {
            SDL_FreeSurface(s);
        }
    }

    static void Blit(SDL_Surface* src, const SDL_Rect* from, SDL_Surface* dst, int32_t x, int32_t y) {
        SDL_Rect to{x, y, 0, 0};
        SDL_BlitSurface(src, from, dst, &to);
    }

    void Compose(int32_t spriteCount) {
        HeavyScene& k = Scene();
        Blit(background, nullptr, back, 0, 0);
        Blit(tubes, nullptr, back, 8, 55);
        for (int32_t i = 0; i < spriteCount; ++i) {
            const Placement& p = k.sprites[i];
            const SDL_Rect from{p.source.left, p.source.top, 25, 25};
            Blit(balls, &from, back, p.x, p.y);
        }
        for (int32_t i = 0; i < kPieceCount; ++i) {
            Blit(pieces[i], nullptr, back, k.bits[i].x, k.bits[i].y);
        }
        for (int32_t j = 0; j < kLabelCount; ++j) {
            int32_t pen = k.labelAt[j].x;
            for (const char16_t* c = k.labels[j]; *c != 0; ++c) {
                const int32_t cell = KitBitmapFont::GlyphIndex(*c);
                const int32_t w = k.font.CharWidth(*c);
                const SDL_Rect from{k.font.GlyphLeft(cell), 1, w, kFontHeight - 1};
                Blit(font, &from, back, pen, k.labelAt[j].y + 1);
                pen += w;
            }
        }
    }
};

// ---- single operations ----

void BM_BltFastPlain(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        s.back.BltFast(8, 55, &s.tubes, nullptr, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 126 * 254);
}
BENCHMARK(BM_BltFastPlain);

void BM_BltFastKeyed(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        for (int32_t i = 0; i < 60; ++i) {
            const Placement& p = s.sprites[i];
            s.back.BltFast(p.x, p.y, &s.balls, &p.source, kKitBltColorKey, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 60 * 25 * 25);
}
BENCHMARK(BM_BltFastKeyed);

void BM_BltFastOpacity(benchmark::State& state) {
    HeavyScene& s = Scene();
    const KitBltFx fx{100};
    for (auto _ : state) {
        s.back.BltFast(8, 55, &s.tubes, nullptr, kKitBltOpacity, &fx);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 126 * 254);
}
BENCHMARK(BM_BltFastOpacity);

void BM_BltFastKeyedOpacityPieces(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        for (const Placement& p : s.bits) {
            const KitBltFx fx{p.opacity};
            s.back.BltFast(p.x, p.y, &s.pieces, &p.source, kKitBltColorKey | kKitBltOpacity, &fx);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPieceCount * 64);
}
BENCHMARK(BM_BltFastKeyedOpacityPieces);

void BM_AlphaBltFast(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        s.back.AlphaBltFast(8, 55, &s.tubes, nullptr, &s.tubesMask, nullptr, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 126 * 254);
}
BENCHMARK(BM_AlphaBltFast);

void BM_FillRectOpaque(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        s.back.FillRect(nullptr, 0x00336699, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 240 * 320);
}
BENCHMARK(BM_FillRectOpaque);

void BM_FillRectTranslucent(benchmark::State& state) {
    HeavyScene& s = Scene();
    const KitBltFx fx{128};
    for (auto _ : state) {
        s.back.FillRect(nullptr, 0x00336699, kKitFillOpacity, &fx);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 240 * 320);
}
BENCHMARK(BM_FillRectTranslucent);

void BM_DrawTextBitmapFont(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        for (int32_t j = 0; j < kLabelCount; ++j) {
            s.back.DrawTextW(s.labelAt[j].x, s.labelAt[j].y, s.labels[j], &s.font, kKitTextDraw, nullptr,
                             nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLabelCount);
}
BENCHMARK(BM_DrawTextBitmapFont);

void BM_DrawTextBuiltin(benchmark::State& state) {
    HeavyScene& s = Scene();
    for (auto _ : state) {
        for (int32_t j = 0; j < kLabelCount; ++j) {
            s.back.DrawTextW(s.labelAt[j].x, s.labelAt[j].y, s.labels[j], KitColor{0xFFFFFF}, kKitTextDraw,
                             nullptr, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLabelCount);
}
BENCHMARK(BM_DrawTextBuiltin);

// ---- whole frames ----

void BM_MemcpyFrame(benchmark::State& state) {
    static std::vector<uint16_t> from(240 * 320, 0x1234), to(240 * 320);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), 240 * 320 * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 240 * 320 * 2);
}
BENCHMARK(BM_MemcpyFrame);

void BM_KitHeavyFrame(benchmark::State& state) {
    HeavyScene& s = Scene();
    const int32_t sprites = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        s.ComposeKit(sprites);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KitHeavyFrame)->Arg(15)->Arg(30)->Arg(60)->Arg(120)->Arg(240);

// The SDL scenes, one per mode, made on first use.
SdlScene& SdlFor(int mode) {
    static SdlScene* scenes[SdlScene::kModeCount] = {};
    if (scenes[mode] == nullptr) {
        scenes[mode] = new SdlScene(mode);  // kept for the whole run
    }
    return *scenes[mode];
}

void BM_SdlHeavyFrame(benchmark::State& state) {
    SdlScene& s = SdlFor(static_cast<int>(state.range(1)));
    const int32_t sprites = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        s.Compose(sprites);
        benchmark::ClobberMemory();
    }
}
// Every mode at 60 sprites; the growth series in the mode that is fastest here: RLE-encoded
// pieces, plain sheet and strip (a clipped blit from an RLE-encoded sheet walks the encoding
// from the sheet's start, which costs more than it saves for sub-rectangles of a wide strip).
constexpr int kSdlGrowthMode = SdlScene::kRlePieces;
BENCHMARK(BM_SdlHeavyFrame)
    ->ArgNames({"sprites", "mode"})
    ->ArgsProduct({{60}, benchmark::CreateDenseRange(0, SdlScene::kModeCount - 1, 1)})
    ->Args({15, kSdlGrowthMode})
    ->Args({30, kSdlGrowthMode})
    ->Args({120, kSdlGrowthMode})
    ->Args({240, kSdlGrowthMode});

// Writes both compositions of the 60-sprite frame when KIT_BENCH_SHOTS names a folder.
void SaveShots() {
    const char* folder = std::getenv("KIT_BENCH_SHOTS");
    if (folder == nullptr) {
        return;
    }
    HeavyScene& k = Scene();
    k.ComposeKit(60);
    k.back.SavePng((std::string(folder) + "/kit-heavy-frame.png").c_str());
    SdlScene& sdl = SdlFor(kSdlGrowthMode);
    sdl.Compose(60);
    KitSurface copy;
    copy.CreateSurface(kKitSurfaceOffscreen, 240, 320);
    for (int32_t y = 0; y < 320; ++y) {
        std::memcpy(copy.Pixels() + y * 240, static_cast<uint8_t*>(sdl.back->pixels) + y * sdl.back->pitch,
                    480);
    }
    copy.SavePng((std::string(folder) + "/sdl-heavy-frame.png").c_str());
    std::printf("KitBench: frames written to %s\n", folder);
}

// Least-squares slope of time over sprite count, microseconds per sprite.
double Growth(const BenchTimes& t, const char* format) {
    const int32_t counts[] = {15, 30, 60, 120, 240};
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int32_t n : counts) {
        char name[96];
        std::snprintf(name, sizeof name, format, n);
        auto it = t.find(name);
        if (it == t.end()) {
            return NAN;
        }
        sx += n, sy += it->second, sxx += double{1.0} * n * n, sxy += n * it->second;
    }
    const double k = 5;
    return (k * sxy - sx * sy) / (k * sxx - sx * sx);
}

void PrintSummary(const BenchTimes& t) {
    auto get = [&](const char* name) {
        auto it = t.find(name);
        return it == t.end() ? NAN : it->second;
    };
    const double memcpyUs = get("BM_MemcpyFrame");
    const double kit = get("BM_KitHeavyFrame/60");
    double sdl = NAN;
    int fastest = 0;
    for (int mode = 0; mode < SdlScene::kModeCount; ++mode) {
        char name[64];
        std::snprintf(name, sizeof name, "BM_SdlHeavyFrame/sprites:60/mode:%d", mode);
        const double us = get(name);
        if (!(us >= sdl)) {
            sdl = us, fastest = mode;
        }
    }
    std::printf(
        "\nHeavy frame (60 sprites): kit %.1f us | memcpy frame %.2f us | SDL2 blitters %.1f us (fastest"
        " mode %d)\n",
        kit, memcpyUs, sdl, fastest);
    std::printf("  kit = %.1f memcpy-frames, %.2f x SDL2's time (SDL2 = %.1f memcpy-frames)\n",
                kit / memcpyUs, kit / sdl, sdl / memcpyUs);
    char sdlSeries[64];
    std::snprintf(sdlSeries, sizeof sdlSeries, "BM_SdlHeavyFrame/sprites:%%d/mode:%d", kSdlGrowthMode);
    std::printf("  growth per 25 x 25 keyed sprite (fit over 15..240): kit %.3f us, SDL2 %.3f us\n",
                Growth(t, "BM_KitHeavyFrame/%d"), Growth(t, sdlSeries));
    SaveShots();
}

const bool kSummaryRegistered = RegisterBenchSummary(PrintSummary);

}  // namespace
