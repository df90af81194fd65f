// Test doubles for the engine's scene tests: a scene that writes down what it is asked to do, a
// rectangle sprite that notes when it is drawn and destroyed, and an animator that counts calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/animators/Animator.h"
#include "engine/scenes/Scene.h"
#include "engine/scenes/SceneStack.h"
#include "engine/sprites/Sprite.h"

// Notes every hook as a short line ("load", "down 10,20", "tap 3" for a sprite with tag 3).
class RecordingScene : public Scene {
public:
    // The journal is optional and may be shared by several scenes to show their relative order.
    // The destructor writes to it too, so it must outlive the scene.
    explicit RecordingScene(int32_t id, std::vector<std::string>* journal = nullptr)
        : Scene(id), m_journal(journal) {}
    // The scene's own log dies with it, so this line can be read afterwards only in the journal.
    ~RecordingScene() override { Note("destroyed"); }

    void Load() override {
        // Taken during the call because the stack may change later; a test can then check that the
        // scene was already current when it loaded.
        loadedWhileCurrent = SceneStack::CurrentScene() == this;
        Note("load");
    }
    // Unloading while another scene is current gets its own line, so a wrong order on the stack
    // shows up as a plain text difference.
    void Unload() override { Note(SceneStack::CurrentScene() == this ? "unload" : "unload-not-current"); }
    void Activate() override { Note("activate"); }
    void Deactivate() override { Note("deactivate"); }
    int32_t Resume() override {
        Note("resume");
        return resumeResult;
    }
    void Update() override {
        // Counted before the callback, so a callback testing updates == 3 acts during the third
        // update. An empty callback is skipped.
        ++updates;
        if (onUpdate) onUpdate();
    }
    void StylusDown(int32_t x, int32_t y) override { Note("down " + Point(x, y)); }
    void StylusUp(int32_t x, int32_t y) override { Note("up " + Point(x, y)); }
    void StylusMove(int32_t x, int32_t y) override { Note("move " + Point(x, y)); }
    void SpriteTapped(Sprite* sprite, int32_t, int32_t) override {
        Note("tap " + std::to_string(sprite->tag));
    }
    void CharTyped(int32_t character) override { Note("char " + std::to_string(character)); }
    void KeyDown(int32_t key, const KitKeyList*) override { Note("key down " + std::to_string(key)); }
    void KeyUp(int32_t key, const KitKeyList*) override { Note("key up " + std::to_string(key)); }

    // These three expose state inherited from Scene that tests could not otherwise reach.
    void SetLastEventTick(int32_t tick) { m_lastEventTick = tick; }
    int32_t LastEventTick() const { return m_lastEventTick; }
    bool TapToSpriteOff() const { return m_tapToSpriteOff; }

    std::vector<std::string> log;
    int32_t updates = 0;
    int32_t resumeResult = 0;
    bool loadedWhileCurrent = false;
    std::function<void()> onUpdate;

private:
    static std::string Point(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }
    // For scene 1, "load" goes into log as it is and into the journal as "1:load".
    void Note(const std::string& line) {
        log.push_back(line);
        if (m_journal) m_journal->push_back(std::to_string(Id()) + ":" + line);
    }

    std::vector<std::string>* m_journal;
};

// A w x h rectangle that appends its tag to drawLog when drawn.
class ProbeSprite : public Sprite {
public:
    // Both pointers are optional and not owned; what they point to must outlive the sprite.
    ProbeSprite(int32_t x, int32_t y, int32_t layer, int32_t tag, int32_t width = 10, int32_t height = 10,
                std::vector<int32_t>* drawLog = nullptr, bool* destroyed = nullptr)
        : Sprite(x, y, layer, {.visible = true, .enabled = true}),
          m_width(width),
          m_height(height),
          m_drawLog(drawLog),
          m_destroyed(destroyed) {
        this->tag = tag;
    }
    ~ProbeSprite() override {
        if (m_destroyed) *m_destroyed = true;
    }

    void SetPosition(int32_t x, int32_t y) override { PlaceAnchored(x, y, m_width, m_height); }
    void Draw(KitSurface*) override {
        if (m_drawLog) m_drawLog->push_back(tag);
    }
    // Checks the rectangle alone, not visible or enabled. With left 20 and width 10, x 20 to 29
    // hits and 30 misses.
    bool HitTest(int32_t x, int32_t y) override {
        return x >= left && x < left + m_width && y >= top && y < top + m_height;
    }
    void GetRect(KitRect* rect) const override { *rect = KitRect{left, top, left + m_width, top + m_height}; }

private:
    int32_t m_width;
    int32_t m_height;
    std::vector<int32_t>* m_drawLog;
    bool* m_destroyed;
};

// Counts steps and finishes; finishes by itself at the step whose elapsed time reaches finishAfter.
class ProbeAnimator : public Animator {
public:
    // Kept by the test, outside the animator, so the counts can still be read once the animator is
    // destroyed. A lastStepAt of -1 means no step yet.
    struct Counts {
        int32_t steps = 0;
        int32_t finishes = 0;
        int32_t lastStepAt = -1;
        bool destroyed = false;
    };
    // Unlike the sprite's pointers, counts is used unchecked: it must not be null and must outlive
    // the animator.
    ProbeAnimator(Counts* counts, int32_t finishAfter) : m_counts(counts), m_finishAfter(finishAfter) {}
    ~ProbeAnimator() override { m_counts->destroyed = true; }

    void Finish() override {
        // Counts every call, so finishing twice shows as 2.
        ++m_counts->finishes;
        finished = true;
    }
    void Step(int32_t now) override {
        ++m_counts->steps;
        m_counts->lastStepAt = now;
        // With startTick 1000 and finishAfter 50, a step at 1049 carries on and one at 1050
        // finishes, after being counted itself.
        if (now - startTick >= m_finishAfter) Finish();
    }

private:
    Counts* m_counts;
    int32_t m_finishAfter;
};
