// BurstAnimator: cuts a picture sprite into a grid of pieces that fly apart and fade out
// (outward), or fly together from scattered points and fade in (inward).
//
// The pieces are picture sprites on the source's layer + 100000, added to the scene at
// construction and removed when the animator is destroyed. Each piece's scatter offset comes from
// two draws of MinStdRandom. Pauses with its scene and continues where it stood.
#pragma once

#include <cstdint>
#include <memory>

#include "base/RefPtr.h"
#include "engine/animators/Animator.h"
#include "platform/KitTypes.h"

class PictureSprite;
class Scene;

// Which way a burst plays.
enum class BurstDirection {
    kInward,   // the pieces fly together from their scatter points and fade in
    kOutward,  // the picture flies apart and fades out
};

class BurstAnimator : public PausingAnimator {
public:
    // The layer offset of the pieces above the source sprite.
    static constexpr int32_t kPieceLayerOffset = 100000;

    // Holds a reference to the source; builds columns x rows pieces (all allocation happens here).
    BurstAnimator(Scene* scene, PictureSprite* source, int32_t columns, int32_t rows, int32_t spread,
                  int32_t duration, BurstDirection direction, float accelerationX, float accelerationY);
    // Removes the pieces from the scene and lets go of them and of the source.
    ~BurstAnimator() override;

    // Starts; an outward burst hides the source at once.
    void Start(int32_t tick) override;
    // An inward burst shows the source again.
    void Finish() override;
    void Step(int32_t now) override;
    // Cuts the source into pieces, adds them to the scene and draws their scatter points.
    virtual void BuildPieces();

    int32_t PieceCount() const { return m_columns * m_rows; }
    PictureSprite* Piece(int32_t index) const { return m_pieces[index].Get(); }
    KitPoint Home(int32_t index) const { return m_home[index]; }
    KitPoint Scatter(int32_t index) const { return m_scatter[index]; }

private:
    Scene* m_scene;
    RefPtr<PictureSprite> m_source;
    int32_t m_columns;
    int32_t m_rows;
    int32_t m_spread;
    int32_t m_duration;
    bool m_outward;
    float m_accelerationX;
    float m_accelerationY;
    float m_cellWidth;
    float m_cellHeight;
    // Per piece, columns x rows entries each: the animator's own reference to the piece, its home
    // point and its scatter point.
    std::unique_ptr<RefPtr<PictureSprite>[]> m_pieces;
    std::unique_ptr<KitPoint[]> m_home;
    std::unique_ptr<KitPoint[]> m_scatter;
};
