// KeyFocus: the focus list, the frame, the keys and the taps made for the player.
#include "engine/widgets/KeyFocus.h"

#include <cstdlib>
#include <limits>

#include "engine/scenes/Scene.h"
#include "engine/sprites/Sprite.h"
#include "platform/KitSurface.h"
#include "platform/KitTypes.h"
#include "platform/WindowMessages.h"

namespace {

// Two rings round the item: dark outside, bright inside, so that the frame shows on every
// background the screens have.
constexpr KitColor kOuterRing = 0x000000;
constexpr KitColor kInnerRing = 0x00FFFF;  // yellow (0x00BBGGRR)

bool SameRect(const KitRect& a, const KitRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

KitRect RectOf(const Sprite* sprite) {
    KitRect rect;
    sprite->GetRect(&rect);
    return rect;
}

}  // namespace

// The frame: drawn round the focused item while the focus is shown; never tapped.
class KeyFocus::Frame : public Sprite {
public:
    // The owner is a plain pointer, so Detach takes the frame off the scene before it drops its
    // own reference.
    explicit Frame(const KeyFocus* owner) : Sprite(0, 0, kFrameLayer, {.visible = true}), m_owner(owner) {}
    void SetPosition(int32_t x, int32_t y) override { left = x, top = y; }
    void Draw(KitSurface* surface) override {
        Sprite* item = m_owner->FrameShown() ? m_owner->Focused() : nullptr;
        if (!item) return;
        KitRect rect = RectOf(item);
        for (KitColor colour : {kInnerRing, kInnerRing, kOuterRing}) {
            // Growing before each draw keeps the item itself uncovered: a left edge of 10 gets
            // rings at 9, 8 and 7, the last one dark.
            rect.left -= 1, rect.top -= 1, rect.right += 1, rect.bottom += 1;
            surface->DrawRect(&rect, colour, 0, nullptr);
        }
    }
    bool HitTest(int32_t x, int32_t y) override {
        (void)x, (void)y;
        return false;
    }
    void GetRect(KitRect* rect) const override {
        Sprite* item = m_owner->Focused();
        *rect = item ? RectOf(item) : KitRect{};
    }

private:
    const KeyFocus* m_owner;
};

KeyFocus::KeyFocus() = default;

KeyFocus::~KeyFocus() {
    Detach();
}

// Starts from a clean slate, so items, the way back and the controls text have to be given after
// this call. The scene must not be null.
void KeyFocus::Attach(Scene* scene, SpaceKey space, Arrows arrows) {
    Detach();
    m_scene = scene;
    m_space = space;
    m_arrows = arrows;
    m_frame.Reset(new Frame(this));
    m_scene->AddInputListener(this);
    m_card.Set(scene, nullptr);
}

void KeyFocus::Detach() {
    // Has to run while m_scene is still set, because Hide and the card take their sprites off
    // through the scene.
    Clear();
    m_card.Set(nullptr, nullptr);
    if (!m_scene) return;
    m_scene->RemoveInputListener(this);
    m_frame.Reset();
    m_scene = nullptr;
}

void KeyFocus::Clear() {
    m_items.Clear();
    m_back.Reset();
    m_index = 0;
    Hide();
    m_ownTaps = 0;
    m_card.Close();
}

void KeyFocus::Add(Sprite* item) {
    if (item) m_items.Append(item);
}

// Put back a Position saved before Clear, which resets both values. The index is not checked here;
// FocusedIndex answers -1 when the refilled list is too short for it.
void KeyFocus::Restore(const Position& position) {
    m_index = position.index;
    if (position.shown)
        Show();
    else
        Hide();
}

void KeyFocus::SetBack(Sprite* back) {
    m_back.Reset(back);
}

void KeyFocus::SetControls(const char16_t* text) {
    m_card.Set(m_scene, text);
}

bool KeyFocus::KeyDown(int32_t key, const KitKeyList* keys) {
    if (!m_scene) return false;
    const bool shift = keys && keys->down[VK_SHIFT];
    const bool grid = m_arrows == Arrows::kGrid;
    switch (key) {
        case VK_TAB:
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT: {
            // In list mode Left and Right are left to the screen.
            if ((key == VK_LEFT || key == VK_RIGHT) && !grid) return false;
            // The first navigation key only shows where the focus is.
            const bool wasShown = m_shown && FocusedIndex() >= 0;
            Show();
            if (!wasShown) {
                if (FocusedIndex() < 0) Step(+1);
                return true;
            }
            if (key == VK_TAB)
                Step(shift ? -1 : +1);
            else if (!grid)
                Step(key == VK_UP ? -1 : +1);
            else
                MoveToward(key == VK_LEFT    ? -1
                           : key == VK_RIGHT ? 1
                                             : 0,
                           key == VK_UP     ? -1
                           : key == VK_DOWN ? 1
                                            : 0);
            return true;
        }
        case VK_SPACE:
            if (m_space == SpaceKey::kTypes) return false;
            [[fallthrough]];
        case VK_RETURN: {
            // Without a visible frame the key is not taken, so the player never activates an item
            // they cannot see marked.
            Sprite* item = m_shown ? Focused() : nullptr;
            if (!item) return false;
            Tap(item);
            return true;
        }
        case VK_ESCAPE:
            // Unlike Enter, Escape works whether or not the frame is shown.
            if (!Usable(m_back.Get())) return false;
            Tap(m_back.Get());
            return true;
        default:
            return false;
    }
}

Sprite* KeyFocus::Focused() const {
    const int32_t index = FocusedIndex();
    return index >= 0 ? m_items[index] : nullptr;
}

void KeyFocus::Tap(Sprite* sprite) {
    if (!m_scene || !sprite) return;
    const KitRect rect = RectOf(sprite);
    // Right and bottom lie just outside the sprite, hence the -1: a sprite one pixel wide from 10
    // to 11 is tapped at 10, not beside it.
    TapAt((rect.left + rect.right - 1) / 2, (rect.top + rect.bottom - 1) / 2);
}

void KeyFocus::TapAt(int32_t x, int32_t y) {
    if (!m_scene) return;
    // One count for each queued down; OnInput takes it off again when that down arrives. The up
    // needs none, since OnInput looks only at downs.
    ++m_ownTaps;
    m_scene->QueueStylusDown(x, y);
    m_scene->QueueStylusUp(x, y);
}

int32_t KeyFocus::OnInput(int32_t type, int32_t x, int32_t y, int32_t tick) {
    (void)x, (void)y, (void)tick;
    if (type != kInputDown) return 0;
    if (m_ownTaps > 0)
        --m_ownTaps;
    else
        Hide();
    return 0;
}

void KeyFocus::Show() {
    // The m_shown check keeps the frame from being added to the scene twice.
    if (m_shown || !m_scene || !m_frame) return;
    m_scene->AddSprite(m_frame.Get());
    m_shown = true;
}

// Leaves m_index alone, so the next navigation key shows the frame where it was.
void KeyFocus::Hide() {
    if (!m_shown) return;
    m_shown = false;
    if (m_scene && m_frame) m_scene->RemoveSprite(m_frame.Get());
}

bool KeyFocus::Usable(Sprite* item) {
    return item && item->visible && item->enabled;
}

// When the item at m_index is hidden or disabled, a usable one with exactly the same rectangle
// stands in for it. m_index itself stays, so the focus returns once the first item is usable
// again.
int32_t KeyFocus::FocusedIndex() const {
    if (m_index < 0 || m_index >= m_items.Count()) return -1;
    Sprite* item = m_items[m_index];
    if (Usable(item)) return m_index;
    const KitRect rect = RectOf(item);
    for (int32_t i = 0; i < m_items.Count(); ++i)
        if (Usable(m_items[i]) && SameRect(RectOf(m_items[i]), rect)) return i;
    return -1;
}

void KeyFocus::Step(int32_t direction) {
    const int32_t count = m_items.Count();
    if (count == 0) return;
    int32_t from = FocusedIndex();
    // With no focus, start one place before the end to be tried first: of 4 items, forward starts
    // from 3 and tries 0, backward starts from 0 and tries 3.
    if (from < 0) from = direction > 0 ? count - 1 : 0;
    // Running up to count makes the starting item the last one tried, so a single usable item
    // keeps the focus. If none is usable, m_index does not change.
    for (int32_t n = 1; n <= count; ++n) {
        // Adding count before the second remainder handles steps below zero: from 0 with direction
        // -1 and 4 items, -1 becomes 3.
        const int32_t i = ((from + direction * n) % count + count) % count;
        if (Usable(m_items[i])) {
            m_index = i;
            return;
        }
    }
}

void KeyFocus::MoveToward(int32_t dx, int32_t dy) {
    const int32_t from = FocusedIndex();
    if (from < 0) {
        Step(+1);
        return;
    }
    const KitRect here = RectOf(m_items[from]);
    // Sums instead of halves keep odd sizes exact: edges 10 and 21 give 31 rather than a rounded
    // 15.
    const int32_t cx = here.left + here.right, cy = here.top + here.bottom;  // doubled centres
    int64_t best = std::numeric_limits<int64_t>::max();
    int32_t bestIndex = -1;
    for (int32_t i = 0; i < m_items.Count(); ++i) {
        if (i == from || !Usable(m_items[i])) continue;
        const KitRect there = RectOf(m_items[i]);
        if (SameRect(there, here)) continue;
        const int32_t ix = there.left + there.right - cx, iy = there.top + there.bottom - cy;
        // Only items that lie in the direction asked, more along it than across (a Right at a
        // row's end stays, rather than dropping to the next row); across counts double, so that
        // the neighbour in the same row (or column) wins over a nearer one beside it.
        const int32_t along = dx != 0 ? ix * dx : iy * dy;
        const int32_t across = dx != 0 ? std::abs(iy) : std::abs(ix);
        if (along <= 0 || across >= along) continue;
        // For a Right, an item at doubled offset (60, 0) scores 60 and beats one at (40, 20),
        // which scores 80; one at (40, 40) was already dropped above.
        const int64_t score = static_cast<int64_t>(along) + 2 * static_cast<int64_t>(across);
        // On equal scores the item earlier in the list wins.
        if (score < best) {
            best = score;
            bestIndex = i;
        }
    }
    // With nothing in that direction the focus stays where it is; unlike Step, this does not wrap
    // round.
    if (bestIndex >= 0) m_index = bestIndex;
}
