// Nested frame loops: an animator whose Step runs RunFor (as the falling ball's landing does, with
// the whole burst cycle inside it) re-enters RunAnimators from within RunAnimators. The animators
// that the inner loop retires or that a handler removes must never be stepped again by the outer
// one, and the animator whose Step opened the loop is neither stepped again nor freed until that
// Step has returned. The nesting itself is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/Log.h"
#include "engine/scenes/Scene.h"
#include "support/TestHost.h"
#include "tests/engine/scenes/SceneTestSupport.h"

namespace {

// Every state lives outside the animator, so that it can still be read once the animator is gone.
struct NestRecord {
    int32_t steps = 0;
    int32_t depth = 0;    // Steps of this animator on the stack right now
    int32_t deepest = 0;  // the most there ever were
    int32_t finishes = 0;
    bool destroyed = false;
    bool freedDuringStep = false;
};

// Runs a nested frame loop of `nestFor` ms from its first step, then ends.
class NestingAnimator : public Animator {
public:
    NestingAnimator(Scene* scene, NestRecord* record, int32_t nestFor)
        : m_scene(scene), m_record(record), m_nestFor(nestFor) {}
    ~NestingAnimator() override { m_record->destroyed = true; }

    void Finish() override {
        ++m_record->finishes;
        finished = true;
    }
    void Step(int32_t now) override {
        (void)now;
        NestRecord* record = m_record;  // `this` must not be read after the loop if it was freed
        ++record->steps;
        record->deepest = std::max(record->deepest, ++record->depth);
        // Only the outermost Step nests, so that a loop which steps this animator again shows up
        // in `deepest` instead of recursing without end.
        if (record->depth == 1) m_scene->RunFor(m_nestFor, {.update = true, .animate = true});
        --record->depth;
        if (record->destroyed) {
            record->freedDuringStep = true;
            return;
        }
        if (!finished) Finish();
    }

private:
    Scene* m_scene;
    NestRecord* m_record;
    int32_t m_nestFor;
};

class NestedFrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = host.Register<RecordingScene>(1);
        host.Push(1);
        host.Frame();
    }

    // A probe that finishes by itself after `finishAfter` ms; the test keeps a reference of its
    // own, so that a loop that stepped it after its retirement would be counted, not crash.
    ProbeAnimator* Probe(ProbeAnimator::Counts* counts, int32_t finishAfter) {
        auto* probe = new ProbeAnimator(counts, finishAfter);
        probe->AddRef();
        scene->AddAnimator(probe);
        probe->StartNow();
        return probe;
    }

    NestingAnimator* Nester(NestRecord* record, int32_t nestFor) {
        auto* nester = new NestingAnimator(scene, record, nestFor);
        scene->AddAnimator(nester);
        nester->StartNow();
        return nester;
    }

    // One outer pass of the animators at the next frame's tick, as RunFrame makes it.
    void OuterPass() {
        TestHost::Advance(TestHost::kFramePeriod);
        scene->RunAnimators(false);
    }

    TestHost host;
    RecordingScene* scene = nullptr;
};

// Around the nested loop: animators before and after the nester in the list, each either retired
// by the inner loop once finished or removed by a handler while the inner loop runs.
TEST_F(NestedFrameLoopTest, AnimatorsLeavingTheListInsideANestedLoopAreNotSteppedAgainOutside) {
    struct Victim {
        const char* name;
        bool removedByHandler;  // otherwise it finishes by itself and the inner loop retires it
        ProbeAnimator::Counts counts;
        ProbeAnimator* probe = nullptr;
        int32_t stepsWhenGone = -1;
    };
    Victim before[] = {{"retired, before", false, {}}, {"removed, before", true, {}}};
    Victim after[] = {{"retired, after", false, {}}, {"removed, after", true, {}}};
    const int32_t kFinishAfter = 3 * TestHost::kFramePeriod;
    const int32_t kRemoveAtUpdate = 4;

    for (Victim& v : before) v.probe = Probe(&v.counts, v.removedByHandler ? 1000000 : kFinishAfter);
    NestRecord record;
    Nester(&record, 10 * TestHost::kFramePeriod);
    for (Victim& v : after) v.probe = Probe(&v.counts, v.removedByHandler ? 1000000 : kFinishAfter);

    // Each nested frame runs Update first: note who has left the list, and remove the handler's
    // victims at one frame.
    int32_t updates = 0;
    scene->onUpdate = [&] {
        ++updates;
        for (Victim* group : {before, after}) {
            for (int32_t i = 0; i < 2; ++i) {
                Victim& v = group[i];
                if (v.removedByHandler && updates == kRemoveAtUpdate) scene->RemoveAnimator(v.probe);
                if (v.stepsWhenGone < 0 && scene->Animators().IndexOf(v.probe) < 0)
                    v.stepsWhenGone = v.counts.steps;
            }
        }
    };

    OuterPass();  // steps the nester, whose landing-like Step runs the nested loop
    scene->onUpdate = nullptr;
    for (Victim* group : {before, after}) {
        for (int32_t i = 0; i < 2; ++i) {
            Victim& v = group[i];
            SCOPED_TRACE(v.name);
            ASSERT_GE(v.stepsWhenGone, 1) << "left the list during the nested loop";
            EXPECT_EQ(v.counts.finishes, v.removedByHandler ? 0 : 2);
            EXPECT_EQ(v.counts.steps, v.stepsWhenGone);
        }
    }
    OuterPass();
    for (Victim* group : {before, after}) {
        for (int32_t i = 0; i < 2; ++i) {
            Victim& v = group[i];
            SCOPED_TRACE(v.name);
            EXPECT_EQ(v.counts.steps, v.stepsWhenGone);
            EXPECT_EQ(scene->Animators().IndexOf(v.probe), -1);
            v.probe->Release(true);
            EXPECT_TRUE(v.counts.destroyed);
        }
    }
    EXPECT_TRUE(scene->Animators().IsEmpty());
}

// The animator whose Step runs the nested loop: that loop must neither step it again (it would
// re-enter its own Step) nor retire or free it under its running Step, whatever happens to it
// in the loop; the loop outside retires it once the Step has returned.
TEST_F(NestedFrameLoopTest, TheAnimatorRunningTheLoopIsLeftAloneByItUntilItsStepReturns) {
    enum class During { kNothing, kFinishedByOwner, kRemovedByHandler };
    struct Case {
        const char* name;
        During during;
    } cases[] = {
        {"runs on", During::kNothing},
        {"finished by its owner in the loop", During::kFinishedByOwner},
        {"removed by a handler in the loop", During::kRemovedByHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NestRecord record;
        ProbeAnimator::Counts neighbourCounts;
        NestingAnimator* nester = Nester(&record, 6 * TestHost::kFramePeriod);
        ProbeAnimator* neighbour = Probe(&neighbourCounts, 1000000);
        int32_t updates = 0;
        scene->onUpdate = [&] {
            if (++updates != 2) return;
            if (c.during == During::kFinishedByOwner) nester->Finish();
            if (c.during == During::kRemovedByHandler) scene->RemoveAnimator(nester);
        };

        OuterPass();
        scene->onUpdate = nullptr;
        EXPECT_EQ(record.steps, 1);
        EXPECT_EQ(record.deepest, 1);
        EXPECT_FALSE(record.freedDuringStep);
        EXPECT_GE(neighbourCounts.steps, 6) << "the nested loop still steps the others";
        // Retired by the pass that stepped it (Finish once more), or released there after removal.
        EXPECT_TRUE(record.destroyed);
        EXPECT_EQ(record.finishes, c.during == During::kRemovedByHandler ? 1 : 2);
        EXPECT_EQ(scene->Animators().IndexOf(neighbour), 0);

        scene->RemoveAnimator(neighbour);
        neighbour->Release(true);
    }
}

// A handler that waits inside every wait it is called from would grow the stack without end:
// the loop at the limit is refused at once and said, and the ones outside it run on.
TEST_F(NestedFrameLoopTest, RunForDeeperThanTheLimitIsRefusedAndReported) {
    LogCapture log;
    int32_t depth = 0, deepest = 0, refused = 0;
    scene->onUpdate = [&] {
        deepest = std::max(deepest, ++depth);
        if (!scene->RunFor(2 * TestHost::kFramePeriod, {.update = true})) ++refused;
        --depth;
    };
    EXPECT_TRUE(scene->RunFor(TestHost::kFramePeriod, {.update = true}));
    scene->onUpdate = nullptr;
    EXPECT_EQ(deepest, Scene::kMaxRunForDepth);
    EXPECT_GE(refused, 1);
    EXPECT_EQ(log.Count(LogLevel::kWarning), refused);
    EXPECT_NE(log.Text().find("RunFor nested deeper than"), std::string::npos);
}

}  // namespace
