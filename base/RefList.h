// RefList: a PtrArray that holds one reference to each of its entries.
//
// Adding an entry takes a reference; removing it (RemoveAt, Remove, Clear, the list's end)
// releases that reference with deletion at zero, so that every AddRef has its Release. An entry
// leaves the array before it is released, so a destructor that runs then finds the list without
// it and may change the list itself. Entries are plain pointers to RefCounted objects, kept in
// order; the entry type must be complete where a list adds or removes.
#pragma once

#include <cstdint>

#include "base/PtrArray.h"

template <typename T>
class RefList {
public:
    RefList() = default;
    // Releases every entry still listed, first to last.
    ~RefList() { Clear(); }
    RefList(const RefList&) = delete;
    RefList& operator=(const RefList&) = delete;

    int32_t Count() const { return m_entries.Count(); }
    bool IsEmpty() const { return m_entries.IsEmpty(); }
    T* operator[](int32_t index) const { return m_entries[index]; }
    T* const* begin() const { return m_entries.begin(); }
    T* const* end() const { return m_entries.end(); }
    // Index of the entry, or -1.
    int32_t IndexOf(T* entry) const { return m_entries.IndexOf(entry); }
    // The entries as a plain array (no references of its own).
    const PtrArray<T*>& Entries() const { return m_entries; }

    // Inserts at `index` (0..count) and takes a reference; returns the count before the call.
    int32_t Insert(int32_t index, T* entry) {
        m_entries.Insert(index, entry);
        return entry->AddRef();
    }
    // Appends and takes a reference; returns the count before the call.
    int32_t Append(T* entry) { return Insert(m_entries.Count(), entry); }

    // Removes the entry at `index`, then releases it.
    void RemoveAt(int32_t index) {
        T* entry = m_entries[index];
        m_entries.RemoveAt(index);
        entry->Release(true);
    }
    // Removes and releases the first match; false when the entry is not listed.
    bool Remove(T* entry) {
        const int32_t index = m_entries.IndexOf(entry);
        if (index < 0) return false;
        RemoveAt(index);
        return true;
    }
    // Removes and releases every entry, first to last.
    void Clear() {
        while (!m_entries.IsEmpty()) RemoveAt(0);
    }

private:
    PtrArray<T*> m_entries;
};
