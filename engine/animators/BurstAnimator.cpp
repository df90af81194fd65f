// BurstAnimator: pieces on straight paths (plus a constant acceleration) between home and
// home + (home - scatter), in single precision, their opacity following the time.
#include "engine/animators/BurstAnimator.h"

#include <cassert>

#include "base/MinStdRandom.h"
#include "engine/scenes/Scene.h"
#include "engine/sprites/PictureSprite.h"
#include "platform/Clock.h"

BurstAnimator::BurstAnimator(Scene* scene, PictureSprite* source, int32_t columns, int32_t rows,
                             int32_t spread, int32_t duration, BurstDirection direction, float accelerationX,
                             float accelerationY)
    : m_scene(scene),
      m_source(source),
      m_columns(columns),
      m_rows(rows),
      m_spread(spread),
      m_duration(duration),
      m_outward(direction == BurstDirection::kOutward),
      m_accelerationX(accelerationX),
      m_accelerationY(accelerationY) {
    assert(scene && source && "BurstAnimator: needs a scene and a source sprite");
    assert(columns > 0 && rows > 0 && "BurstAnimator: the grid needs at least one cell");
    m_cellWidth = static_cast<float>(source->width) / static_cast<float>(columns);
    m_cellHeight = static_cast<float>(source->height) / static_cast<float>(rows);
    const int32_t count = columns * rows;
    m_pieces = std::make_unique<RefPtr<PictureSprite>[]>(count);
    m_home = std::make_unique<KitPoint[]>(count);
    m_scatter = std::make_unique<KitPoint[]>(count);
    BuildPieces();
}

// Each piece leaves the scene and is let go of in turn; the handles then free the arrays and let
// go of the source.
BurstAnimator::~BurstAnimator() {
    for (int32_t i = 0; i < PieceCount(); ++i) {
        if (!m_pieces[i]) continue;
        m_scene->RemoveSprite(m_pieces[i].Get());
        m_pieces[i].Reset();
    }
}

// Piece i covers column i / rows, row i % rows. Besides the scene, the animator holds its own
// reference to each piece, so a piece the scene drops early is still safe to move.
void BurstAnimator::BuildPieces() {
    const int32_t pieceWidth = static_cast<int32_t>(m_cellWidth);
    const int32_t pieceHeight = static_cast<int32_t>(m_cellHeight);
    const uint32_t range = m_spread > 0 ? 2u * static_cast<uint32_t>(m_spread) : 0u;
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const int32_t column = i / m_rows;
        const int32_t row = i % m_rows;
        const int32_t cx = static_cast<int32_t>(static_cast<float>(column) * m_cellWidth);
        const int32_t cy = static_cast<int32_t>(static_cast<float>(row) * m_cellHeight);
        const KitPoint home{m_source->anchorX + cx, m_source->anchorY + cy};
        m_home[i] = home;

        PictureSprite* piece = new PictureSprite(
            home.x, home.y, m_source->layer + kPieceLayerOffset, m_source->surface, m_source->sourceX + cx,
            m_source->sourceY + cy, pieceWidth, pieceHeight, {.visible = true});
        piece->SetOpacity(m_outward ? 255 : 0);
        Scene::SetColorKeyFromPixel(piece, 0, 0);
        m_scene->AddSprite(piece);
        m_pieces[i].Reset(piece);

        // Both numbers are drawn even without a spread, so the generator moves the same way.
        const uint32_t r1 = MinStdRandom::Next();
        const uint32_t r2 = MinStdRandom::Next();
        const int32_t dx = range ? static_cast<int32_t>(r1 % range) - m_spread : 0;
        const int32_t dy = range ? static_cast<int32_t>(r2 % range) - m_spread : 0;
        m_scatter[i] = KitPoint{home.x + dx, home.y + dy};
    }
}

void BurstAnimator::Start(int32_t tick) {
    PausingAnimator::Start(tick);
    if (m_outward) m_source->visible = false;
}

void BurstAnimator::Finish() {
    finished = true;
    if (!m_outward) m_source->visible = true;
}

void BurstAnimator::Step(int32_t now) {
    if (paused || finished) return;
    const int32_t e = ElapsedTicks(now, startTick);
    if (e >= m_duration) {
        Finish();
        return;
    }
    // Time runs backwards for an inward burst, so it plays the outward path in reverse.
    const float t = static_cast<float>(m_outward ? e : m_duration - e);
    const float duration = static_cast<float>(m_duration);
    const int32_t opacity = 255 - static_cast<int32_t>(t / duration * 255.0);
    for (int32_t i = 0; i < PieceCount(); ++i) {
        const KitPoint home = m_home[i];
        const KitPoint scatter = m_scatter[i];
        const int32_t x = static_cast<int32_t>(static_cast<float>(home.x - scatter.x) / duration * t +
                                               t * t * m_accelerationX * 0.5f + static_cast<float>(home.x));
        const int32_t y = static_cast<int32_t>(static_cast<float>(home.y - scatter.y) / duration * t +
                                               t * t * m_accelerationY * 0.5f + static_cast<float>(home.y));
        PictureSprite* piece = m_pieces[i].Get();
        piece->left = piece->anchorX = x;
        piece->top = piece->anchorY = y;
        piece->SetOpacity(opacity);
    }
}
