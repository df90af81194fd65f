// Tests of RefPtr: every handle holds one reference, and the last one to let go deletes.
#include <gtest/gtest.h>

#include <utility>

#include "base/RefCounted.h"
#include "base/RefPtr.h"

namespace {

// Notes its own destruction.
class Counted : public RefCounted {
public:
    explicit Counted(bool* deleted) : m_deleted(deleted) {}
    // The flag belongs to the test and outlives the object, so it can still be read after the
    // deletion.
    ~Counted() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

TEST(RefPtrTest, HandlesShareTheObjectAndTheLastOneDeletesIt) {
    bool deleted = false;
    auto* object = new Counted(&deleted);
    {
        // A new object starts with no references; the handle made from the raw pointer takes the
        // first one.
        RefPtr<Counted> first(object);
        EXPECT_EQ(object->RefCount(), 1);
        RefPtr<Counted> copy = first;
        EXPECT_EQ(object->RefCount(), 2);
        RefPtr<Counted> moved = std::move(copy);
        EXPECT_EQ(object->RefCount(), 2) << "a move hands the reference over";
        EXPECT_FALSE(copy);
        first.Reset(object);
        EXPECT_EQ(object->RefCount(), 2) << "holding the object already held keeps it alive";
        // The moved-to handle is now the only holder, so the object must live until the block ends
        // and go with it.
        first.Reset();
        EXPECT_EQ(object->RefCount(), 1);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(RefPtrTest, AnotherHolderKeepsTheObjectAfterTheHandleGoes) {
    bool deleted = false;
    auto* object = new Counted(&deleted);
    // Taken before any handle exists, so the count cannot fall to zero when the handles go.
    object->AddRef();  // a scene's list, say
    {
        RefPtr<Counted> handle(object);
        RefPtr<Counted> other;
        other = handle;
        // Here the target already holds the same object. Whatever the assignment does with the two
        // references, the count must be back at 1 after the block.
        other = std::move(handle);
        EXPECT_EQ(other.Get(), object);
    }
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->RefCount(), 1);
    object->Release(true);
    EXPECT_TRUE(deleted);
}

}  // namespace
