// Tests of RefList: each listed entry holds one reference, and an entry has left the list by the
// time it is released.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/RefCounted.h"
#include "base/RefList.h"

namespace {

// Notes its destruction in a journal, with how many entries the list still had then.
class Entry : public RefCounted {
public:
    Entry(const char* name, const RefList<Entry>* list, std::vector<std::string>* journal)
        : m_name(name), m_list(list), m_journal(journal) {}
    ~Entry() override {
        m_journal->push_back(m_name + " gone, " + std::to_string(m_list->Count()) + " left");
    }

private:
    std::string m_name;
    const RefList<Entry>* m_list;
    std::vector<std::string>* m_journal;
};

TEST(RefListTest, EachEntryHoldsOneReferenceAndLeavesTheListBeforeItIsReleased) {
    std::vector<std::string> journal;
    auto list = std::make_unique<RefList<Entry>>();
    auto* a = new Entry("a", list.get(), &journal);
    auto* b = new Entry("b", list.get(), &journal);
    auto* c = new Entry("c", list.get(), &journal);
    EXPECT_EQ(list->Append(a), 0) << "the count before the call";
    EXPECT_EQ(list->Insert(0, b), 0);
    list->Append(c);
    c->AddRef();  // a holder besides the list
    EXPECT_EQ(list->Entries().IndexOf(a), 1);

    EXPECT_TRUE(list->Remove(a));
    EXPECT_FALSE(list->Remove(a)) << "not listed any more";
    list->RemoveAt(list->IndexOf(c));
    EXPECT_EQ(c->RefCount(), 1) << "the other holder keeps c";
    c->Release(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"a gone, 2 left", "c gone, 1 left"}));

    list.reset();  // the list's end releases what is still listed
    EXPECT_EQ(journal, (std::vector<std::string>{"a gone, 2 left", "c gone, 1 left", "b gone, 0 left"}));
}

}  // namespace
