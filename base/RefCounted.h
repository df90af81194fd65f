// RefCounted: the reference-counted base of sprites, animators and sounds.
//
// The count starts at 0; every holder adds one with AddRef and lets go with Release.
#pragma once

#include <cstdint>

class RefCounted {
public:
    virtual ~RefCounted() = default;

    // Adds one holder; returns the count before the call.
    int32_t AddRef() { return m_refCount++; }

    // Drops one holder; destroys the object when the count was 1 and deleteAtZero is set.
    // Returns the count before the call.
    int32_t Release(bool deleteAtZero = true) {
        int32_t before = m_refCount--;
        if (before == 1 && deleteAtZero) delete this;
        return before;
    }

    int32_t RefCount() const { return m_refCount; }

protected:
    RefCounted() = default;

private:
    int32_t m_refCount = 0;
};
