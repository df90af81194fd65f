// RefPtr: an owning handle to a RefCounted object.
//
// Holding a pointer adds one reference; letting go of it (reset, reassignment, destruction)
// releases that reference, so that every AddRef has its Release. The object's type may be
// incomplete where a handle is only declared or read; it must be complete where a handle takes
// or lets go of an object.
#pragma once

#include <utility>

template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    // Holds `object` (null allowed) with a reference of its own.
    explicit RefPtr(T* object) : m_object(object) {
        if (m_object) m_object->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.m_object) {}
    RefPtr(RefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ~RefPtr() { Reset(); }

    // Self-assignment is safe: Reset takes the new reference before it releases the old one.
    RefPtr& operator=(const RefPtr& other) {  // NOLINT(bugprone-unhandled-self-assignment)
        Reset(other.m_object);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    // Holds `object` instead (null: holds nothing); the reference to the old one is released
    // after the new one is taken, so resetting to the object already held is safe.
    void Reset(T* object = nullptr) {
        if (object) object->AddRef();
        T* old = std::exchange(m_object, object);
        if (old) old->Release(true);
    }

    // The object, or null.
    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
