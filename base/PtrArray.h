// PtrArray: the program's growable array.
//
// Created with capacity 20 and grown by 20 whenever an append or insert finds it full; it never
// shrinks. Holds pointers (sprites, animators, records) and small records (input events, cache
// entries). Slots made by growth are value-initialised.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

template <typename T>
class PtrArray {
    static_assert(std::is_trivially_copyable_v<T>, "PtrArray holds plain pointers and records");

public:
    static constexpr int32_t kGrowth = 20;
    // The bytes of one element: a pointer's size when the array holds pointers, as it mostly does.
    static constexpr size_t kElementSize = sizeof(T);  // NOLINT(bugprone-sizeof-expression)

    PtrArray()
        : m_growth(kGrowth), m_elements(std::make_unique<T[]>(kGrowth)), m_capacity(kGrowth), m_count(0) {}
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    T& operator[](int32_t index) {
        assert(index >= 0 && index < m_count && "PtrArray index out of range");
        return m_elements[index];
    }
    const T& operator[](int32_t index) const {
        assert(index >= 0 && index < m_count && "PtrArray index out of range");
        return m_elements[index];
    }
    T* begin() { return m_elements.get(); }
    T* end() { return m_elements.get() + m_count; }
    const T* begin() const { return m_elements.get(); }
    const T* end() const { return m_elements.get() + m_count; }

    // Adds at the end.
    void Append(const T& value) { Insert(m_count, value); }

    // Inserts at `index` (0..count); later elements move up.
    void Insert(int32_t index, const T& value) {
        assert(index >= 0 && index <= m_count && "PtrArray insert index out of range");
        if (m_count == m_capacity) Grow();
        std::memmove(static_cast<void*>(begin() + index + 1), begin() + index,
                     kElementSize * static_cast<size_t>(m_count - index));
        m_elements[index] = value;
        ++m_count;
    }

    // Removes the element at `index`; later elements move down.
    void RemoveAt(int32_t index) {
        assert(index >= 0 && index < m_count && "PtrArray remove index out of range");
        std::memmove(static_cast<void*>(begin() + index), begin() + index + 1,
                     kElementSize * static_cast<size_t>(m_count - index - 1));
        --m_count;
        m_elements[m_count] = T();
    }

    // Removes the first element, if any.
    void RemoveFirst() {
        if (m_count > 0) RemoveAt(0);
    }

    // Index of the first element equal to `value`, or -1.
    int32_t IndexOf(const T& value) const {
        for (int32_t i = 0; i < m_count; ++i)
            if (std::memcmp(&m_elements[i], &value, kElementSize) == 0) return i;
        return -1;
    }

    // Removes the first element equal to `value`; true when one was found.
    bool Remove(const T& value) {
        int32_t index = IndexOf(value);
        if (index < 0) return false;
        RemoveAt(index);
        return true;
    }

    // Removes every element; the capacity stays.
    void Clear() {
        for (int32_t i = 0; i < m_count; ++i) m_elements[i] = T();
        m_count = 0;
    }

    // Grows now (in steps of 20) until `capacity` elements fit, so that appends up to there
    // cannot allocate.
    void Reserve(int32_t capacity) {
        while (m_capacity < capacity) Grow();
    }

private:
    void Grow() {
        auto grown = std::make_unique<T[]>(static_cast<size_t>(m_capacity + m_growth));
        std::memcpy(static_cast<void*>(grown.get()), m_elements.get(),
                    kElementSize * static_cast<size_t>(m_count));
        m_elements = std::move(grown);
        m_capacity += m_growth;
    }

    int32_t m_growth;
    std::unique_ptr<T[]> m_elements;
    int32_t m_capacity;
    int32_t m_count;
};
