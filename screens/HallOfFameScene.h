// HallOfFameScene: the score table of the current tournament (scene 4): a title line, the best
// seven entries with the player's own row highlighted, the player's own line, Clear for the
// local table and, when opened from the tournament screen, a Back link to it.
#pragma once

#include <cstdint>
#include <memory>

#include "base/PtrArray.h"
#include "engine/scenes/Scene.h"
#include "engine/widgets/KeyFocus.h"
#include "replay/Replay.h"

class KitBitmapFont;
class Sprite;
class WString;
struct ScoreRecord;

class QuestionBox;
class Session;

class HallOfFameScene : public Scene {
public:
    static constexpr int32_t kFont = 328;
    static constexpr int32_t kBackground = 281;
    static constexpr int32_t kArrow = 326;
    static constexpr int32_t kMenuTag = 401;
    static constexpr int32_t kPlayTag = 402;
    static constexpr int32_t kClearTag = 403;
    static constexpr int32_t kBackTag = 404;
    static constexpr int32_t kRowsShown = 7;
    // A row with a replay answers taps (and Enter with the focus frame): kWatchTag + its index.
    static constexpr int32_t kWatchTag = 410;

    // `session` outlives the scene.
    explicit HallOfFameScene(Session& session);
    ~HallOfFameScene() override;

    // Takes the screen's font.
    void Load() override;
    void Unload() override;
    // Builds the screen from the registry.
    void Activate() override;
    // Removes what Activate built and forgets the from-tournaments flag.
    void Deactivate() override;
    // Takes the Clear question away when its time is up.
    void Update() override;
    // Idle while no question waits for its time to run out.
    bool UpdateIsIdle() const override { return !m_clearQuestion; }
    // Menu, Play, Clear (local table only) and Back. The first Clear asks; a second Clear within
    // kClearAskMs, or Enter while the question shows, removes the table's games.
    void SpriteTapped(Sprite* sprite, int32_t x, int32_t y) override;
    // Up / Down / Tab over Play, Menu, Back and Clear, Enter or Space taps, Escape is Back (from
    // the tournaments) or Menu, F1 the controls card.
    void KeyDown(int32_t key, const KitKeyList* keys) override;
    // Enter answers the Clear question; any other key or tap takes it away (and acts as well).
    bool InterceptInput(const InputEvent& event) override;
    // How long the Clear question waits for its answer.
    static constexpr int32_t kClearAskMs = 4000;
    bool AskingToClear() const { return m_clearQuestion != nullptr; }

    // Sprites Activate built, apart from the background and the corner hot-spots (for tests).
    const PtrArray<Sprite*>& BuiltSprites() const { return m_built; }

private:
    Session& m_session;
    // Everything but the background and the corner hot-spots, from the registry.
    void Build();
    // Removes the background, the corner hot-spots and the built sprites.
    void RemoveBuilt();
    // Adds to the scene and to the built list.
    Sprite* Keep(Sprite* sprite);
    void AddText(const WString& text, int32_t x, int32_t y, int32_t horizontalAnchor);
    void AddNumber(int32_t value, int32_t x, int32_t y, int32_t horizontalAnchor);
    // Rank (or another first column), name, score and date of one line at the vertical middle y.
    // Removes the games of the local table and shows it again.
    void ClearTable();
    void CloseClearQuestion();
    void AddLine(const WString& first, bool firstIsNumber, int32_t rank, const WString& name,
                 const ScoreRecord& record, int32_t tournamentStart, int32_t y);

    KitBitmapFont* m_font = nullptr;
    KitBitmapFont* m_questionFont = nullptr;
    Sprite* m_background = nullptr;
    Sprite* m_menuSpot = nullptr;
    Sprite* m_playSpot = nullptr;
    Sprite* m_backSpot = nullptr;
    Sprite* m_clearButton = nullptr;
    PtrArray<Sprite*> m_built;
    // Watches the replay of the row's record on the play screen.
    void Watch(int32_t row);
    // The replay being watched; the play screen reads it until it comes back here.
    Replay m_watched;
    PtrArray<Sprite*> m_watchSpots;
    KeyFocus m_focus;
    std::unique_ptr<QuestionBox> m_clearQuestion;
    int32_t m_clearAskedAt = 0;
};
