/*
 * Tests FilteredDataList with recording doubles: a Source that owns rows of string values and
 * hands out iterators over pointers to them, plus filters, consumers and filter consumers. Each
 * double appends a line to one shared Log. Each test drives the list and compares the Log, emptied
 * by Take, against the exact order of calls expected: which filter is asked about which value,
 * when iterators are released and which consumer shows or drops which row. A row passes when each
 * filter accepts the column value at its own position.
 */
#include "FilteredDataList.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Log = std::vector<std::string>;

// Rows and values are names; the list sees pointers to them.
struct Row
{
    std::string name;
    std::vector<std::string> values;
};

// Rows and values are identified by the address of their string, so a pointer reads back as that
// text. Null reads as "null", which shows in the Log when the list passes no value.
std::string NameOf(const void* p)
{
    return p ? *static_cast<const std::string*>(p) : std::string("null");
}

// Walks a fixed copy of pointers: Next returns null once past the end, and Reset starts over.
// Destroy logs and then deletes the object, so the destructor is private and each iterator must
// come from new.
class Iterator final : public FilteredDataList::IDataIterator
{
public:
    Iterator(Log& log, std::string kind, std::vector<const void*> items)
        : m_Log(log), m_Kind(std::move(kind)), m_Items(std::move(items))
    {
    }
    void Destroy() override
    {
        m_Log.push_back("destroy " + m_Kind);
        delete this;
    }
    void Reset() override { m_Position = 0; }
    const void* Next() override { return m_Position < m_Items.size() ? m_Items[m_Position++] : nullptr; }

private:
    ~Iterator() = default;
    Log& m_Log;
    std::string m_Kind;
    std::vector<const void*> m_Items;
    size_t m_Position = 0;
};

class Source : public FilteredDataList::IDataSource
{
public:
    explicit Source(Log& log) : m_Log(log) {}

    // Rows are held by unique_ptr, so each name keeps its address as more rows are added, and that
    // address is the row's handle.
    const void* AddRow(const std::string& name, std::vector<std::string> values)
    {
        m_Rows.push_back(std::make_unique<Row>(Row{name, std::move(values)}));
        return &m_Rows.back()->name;
    }
    // Finds a row by handle with a linear scan, and throws for an unknown one.
    Row& RowOf(const void* row)
    {
        for (auto& r : m_Rows)
            if (&r->name == row)
                return *r;
        throw std::logic_error("no such row");
    }

    // Each call returns a new iterator that the caller must Destroy, and its "destroy rows" line
    // shows when the list released it.
    FilteredDataList::IDataIterator* GetRowIterator() override
    {
        std::vector<const void*> rows;
        for (auto& r : m_Rows)
            rows.push_back(&r->name);
        return new Iterator(m_Log, "rows", rows);
    }
    // Values are pointers to the row's strings in order, and the log label names the row.
    FilteredDataList::IDataIterator* GetColumnIterator(const void* row) override
    {
        std::vector<const void*> values;
        for (auto& v : RowOf(row).values)
            values.push_back(&v);
        return new Iterator(m_Log, "columns of " + NameOf(row), values);
    }

private:
    Log& m_Log;
    std::vector<std::unique_ptr<Row>> m_Rows;
};

// Accepts the values its predicate accepts; records every call.
class Filter : public FilteredDataList::IDataFilter
{
public:
    Filter(Log& log, std::string name, std::function<bool(const std::string&)> accept)
        : m_Log(log), m_Name(std::move(name)), m_Accept(std::move(accept))
    {
    }
    virtual ~Filter() = default;

    void SetDataList(FilteredDataList* list) override
    {
        m_List = list;
        m_Log.push_back(m_Name + (list ? " attached" : " detached"));
    }
    bool Accept(const void* value) override
    {
        const bool ok = m_Accept(NameOf(value));
        m_Log.push_back(m_Name + " asked " + NameOf(value));
        return ok;
    }
    // Only logs and counts, without deleting: the filters are fixture members, and tests count the
    // calls.
    void Destroy() override
    {
        m_Log.push_back(m_Name + " destroyed");
        ++m_Destroyed;
    }
    void Set(std::function<bool(const std::string&)> accept) { m_Accept = std::move(accept); }

    // The list last given by SetDataList, or null after detaching.
    FilteredDataList* m_List = nullptr;
    int m_Destroyed = 0;

private:
    Log& m_Log;
    std::string m_Name;
    std::function<bool(const std::string&)> m_Accept;
};

class Consumer : public FilteredDataList::IDataConsumer
{
public:
    Consumer(Log& log, std::string name) : m_Log(log), m_Name(std::move(name)) {}
    virtual ~Consumer() = default;
    void ItemAddedOrChanged(const void* row) override { m_Log.push_back(m_Name + " shows " + NameOf(row)); }
    void ItemRemoved(const void* row) override { m_Log.push_back(m_Name + " drops " + NameOf(row)); }
    void ClearAllItems() override { m_Log.push_back(m_Name + " clears"); }
    void OpenBrace() override { m_Log.push_back(m_Name + " opens"); }
    void CloseBrace() override { m_Log.push_back(m_Name + " closes"); }

private:
    Log& m_Log;
    std::string m_Name;
};

class FilterConsumer : public FilteredDataList::IDataFilterConsumer
{
public:
    FilterConsumer(Log& log, std::string name, std::map<const void*, std::string> names)
        : m_Log(log), m_Name(std::move(name)), m_Names(std::move(names))
    {
    }
    virtual ~FilterConsumer() = default;
    // m_Names maps each filter's address to its label, so an unknown address logs an empty name.
    void FilterAdded(FilteredDataList::IDataFilter* f) override
    {
        m_Log.push_back(m_Name + " sees " + m_Names[f]);
    }
    void FilterRemoved(FilteredDataList::IDataFilter* f) override
    {
        m_Log.push_back(m_Name + " loses " + m_Names[f]);
    }

private:
    Log& m_Log;
    std::string m_Name;
    std::map<const void*, std::string> m_Names;
};

// Filters start out accepting everything, and tests change that with Set.
auto AcceptAll = [](const std::string&) { return true; };

// A list with the evaluation exposed.
class TestList : public FilteredDataList
{
public:
    using FilteredDataList::ApplyFilters;
};

class FilteredDataListTest : public ::testing::Test
{
protected:
    // Members are built in order, so log exists before the doubles that hold a reference to it,
    // and filterNames exists before the filter consumers copy it.
    Log log;
    Source source{log};
    Consumer c1{log, "C1"}, c2{log, "C2"};
    Filter f1{log, "F1", AcceptAll}, f2{log, "F2", AcceptAll}, f3{log, "F3", AcceptAll};
    std::map<const void*, std::string> filterNames{{&f1, "F1"}, {&f2, "F2"}, {&f3, "F3"}};
    FilterConsumer fc1{log, "FC1", filterNames}, fc2{log, "FC2", filterNames};

    // Returns what was logged so far and leaves the log empty, so each check sees only the calls
    // since the last Take.
    Log Take()
    {
        Log taken;
        taken.swap(log);
        return taken;
    }
};
} // namespace

TEST_F(FilteredDataListTest, WithoutFiltersEveryRowIsShownToEveryConsumer)
{
    TestList list;
    const void* r1 = source.AddRow("r1", {"a"});
    list.SetSource(&source);
    list.AddDataConsumer(&c1);
    list.AddDataConsumer(&c2);
    // Discards the registration lines, so the check covers only this change.
    Take();
    list.ItemAddedOrChanged(r1);
    // The column iterator is still asked for and released.
    EXPECT_EQ(Take(), (Log{"destroy columns of r1", "C1 shows r1", "C2 shows r1"}));
}

TEST_F(FilteredDataListTest, EachFilterJudgesItsOwnColumn)
{
    TestList list;
    const void* r1 = source.AddRow("r1", {"a", "b"});
    list.SetSource(&source);
    list.AddFilter(&f1);
    list.AddFilter(&f2);
    list.AddFilter(&f3);
    Take();
    // Filter n is paired with column n: F1 sees "a", F2 sees "b", and F3, with no third value,
    // sees null. All accept, so the row passes.
    EXPECT_TRUE(list.ApplyFilters(r1));
    // Past the last value the remaining filters are asked about null.
    EXPECT_EQ(Take(), (Log{"F1 asked a", "F2 asked b", "F3 asked null", "destroy columns of r1"}));

    // The first refusal ends the evaluation; the iterator is released all the same.
    f1.Set([](const std::string& v) { return v != "a"; });
    EXPECT_FALSE(list.ApplyFilters(r1));
    EXPECT_EQ(Take(), (Log{"F1 asked a", "destroy columns of r1"}));
}

TEST_F(FilteredDataListTest, RowThatFailsAfterAChangeIsDroppedEverywhere)
{
    TestList list;
    const void* r1 = source.AddRow("r1", {"keep"});
    list.AddDataConsumer(&c1);
    list.AddDataConsumer(&c2);
    list.AddFilter(&f1);
    f1.Set([](const std::string& v) { return v == "keep"; });
    list.SetSource(&source);
    // SetSource clears each consumer, evaluates every row and shows the passing ones, and only
    // then releases the row iterator.
    EXPECT_EQ(Take(), (Log{"F1 attached", "C1 clears", "C2 clears", "F1 asked keep", "destroy columns of r1",
                           "C1 shows r1", "C2 shows r1", "destroy rows"}));

    // Changing the value in place and reporting it makes the row fail F1, so every consumer drops
    // it.
    source.RowOf(r1).values[0] = "drop";
    list.ItemAddedOrChanged(r1);
    EXPECT_EQ(Take(), (Log{"F1 asked drop", "destroy columns of r1", "C1 drops r1", "C2 drops r1"}));
}

TEST_F(FilteredDataListTest, NewConsumerGetsOnlyThePassingRows)
{
    TestList list;
    source.AddRow("r1", {"yes"});
    source.AddRow("r2", {"no"});
    source.AddRow("r3", {"yes"});
    list.SetSource(&source);
    list.AddDataConsumer(&c1);
    f1.Set([](const std::string& v) { return v == "yes"; });
    list.AddFilter(&f1);
    Take();

    // A consumer added late is sent only the rows that pass the current filters, here r1 and r3.
    // Only its lines are kept, since filter and iterator lines are logged too.
    list.AddDataConsumer(&c2);
    Log shown;
    for (const std::string& e : Take())
        if (e.rfind("C", 0) == 0)
            shown.push_back(e);
    EXPECT_EQ(shown, (Log{"C2 shows r1", "C2 shows r3"}));
}

TEST_F(FilteredDataListTest, AddingAFilterEvaluatesAgainRemovingDoesNot)
{
    TestList list;
    source.AddRow("r1", {"x"});
    list.SetSource(&source);
    list.AddDataConsumer(&c1);
    list.AddFilterConsumer(&fc1);
    Take();

    f1.Set([](const std::string&) { return false; });
    list.AddFilter(&f1);
    // Adding a filter attaches it, tells the filter consumers and then evaluates every row again,
    // so the refusing filter makes C1 drop r1.
    EXPECT_EQ(Take(), (Log{"F1 attached", "FC1 sees F1", "F1 asked x", "destroy columns of r1", "C1 drops r1",
                           "destroy rows"}));

    // Removal detaches and reports the filter but evaluates nothing, so r1 stays dropped until
    // FilterChanged evaluates again.
    list.RemoveFilter(&f1);
    EXPECT_EQ(Take(), (Log{"F1 detached", "FC1 loses F1"}));
    EXPECT_EQ(f1.m_List, nullptr);

    list.FilterChanged();
    EXPECT_EQ(Take(), (Log{"destroy columns of r1", "C1 shows r1", "destroy rows"}));

    // A filter that is not in the list is ignored.
    list.RemoveFilter(&f2);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FilteredDataListTest, DestroyAllFiltersDestroysEachAfterReportingIt)
{
    TestList list;
    list.AddFilterConsumer(&fc1);
    list.AddFilter(&f1);
    list.AddFilter(&f2);
    Take();
    list.DestroyAllFilters();
    // Each filter is detached, reported and destroyed before the next one is touched.
    EXPECT_EQ(Take(), (Log{"F1 detached", "FC1 loses F1", "F1 destroyed", "F2 detached", "FC1 loses F2",
                           "F2 destroyed"}));
    EXPECT_EQ(list.FilterBegin(), list.FilterEnd());
    EXPECT_EQ(f1.m_Destroyed, 1);
    EXPECT_EQ(f2.m_Destroyed, 1);
}

TEST_F(FilteredDataListTest, ClearAllFiltersDestroysNothing)
{
    TestList list;
    list.AddFilterConsumer(&fc1);
    list.AddFilter(&f1);
    list.AddFilter(&f2);
    Take();
    list.ClearAllFilters();
    EXPECT_EQ(Take(), (Log{"F1 detached", "FC1 loses F1", "F2 detached", "FC1 loses F2"}));
    EXPECT_EQ(list.FilterBegin(), list.FilterEnd());
    EXPECT_EQ(f1.m_Destroyed + f2.m_Destroyed, 0);
}

TEST_F(FilteredDataListTest, FilterConsumersLearnOfExistingFiltersInOrder)
{
    TestList list;
    list.AddFilter(&f1);
    list.AddFilter(&f2);
    list.AddFilterConsumer(&fc1);
    // A new filter consumer hears of the filters already present, in the order they were added.
    EXPECT_EQ(Take(), (Log{"F1 attached", "F2 attached", "FC1 sees F1", "FC1 sees F2"}));
    list.AddFilterConsumer(&fc2);
    list.AddFilter(&f3);
    EXPECT_EQ(Take(), (Log{"FC2 sees F1", "FC2 sees F2", "F3 attached", "FC1 sees F3", "FC2 sees F3"}));
    list.RemoveFilterConsumer(&fc1);
    list.RemoveFilter(&f2);
    // fc1 was removed, so only fc2 hears of F2's removal.
    EXPECT_EQ(Take(), (Log{"F2 detached", "FC2 loses F2"}));
}

TEST_F(FilteredDataListTest, RemoveFilterAtAPositionMovesToTheNextOne)
{
    TestList list;
    list.AddFilter(&f1);
    list.AddFilter(&f2);
    list.AddFilter(&f3);
    Take();
    // it points at F2 and moves to F3 after the removal. Removing the last entry leaves it at
    // FilterEnd, where another removal does nothing.
    FilteredDataList::iterator it = list.FilterBegin() + 1;
    list.RemoveFilter(it);
    ASSERT_NE(it, list.FilterEnd());
    EXPECT_EQ(*it, &f3);
    list.RemoveFilter(it);
    EXPECT_EQ(it, list.FilterEnd());
    list.RemoveFilter(it);
    EXPECT_EQ(it, list.FilterEnd());
    ASSERT_EQ(list.FilterEnd() - list.FilterBegin(), 1);
    EXPECT_EQ(*list.FilterBegin(), &f1);
    EXPECT_EQ(Take(), (Log{"F2 detached", "F3 detached"}));
}

TEST_F(FilteredDataListTest, SetSourceClearsThenEvaluatesEveryRow)
{
    TestList list;
    list.AddDataConsumer(&c1);
    source.AddRow("r1", {});
    source.AddRow("r2", {});
    list.SetSource(&source);
    // Rows with no values still get a column iterator, and with no filters both rows pass.
    EXPECT_EQ(Take(), (Log{"C1 clears", "destroy columns of r1", "C1 shows r1", "destroy columns of r2",
                           "C1 shows r2", "destroy rows"}));
    EXPECT_EQ(list.GetSource(), &source);

    // With no source the list clears its consumers, hands out no iterators and has nothing to
    // evaluate.
    list.SetSource(nullptr);
    EXPECT_EQ(Take(), (Log{"C1 clears"}));
    EXPECT_EQ(list.GetRowIterator(), nullptr);
    EXPECT_EQ(list.GetColumnIterator(nullptr), nullptr);
    list.FilterChanged();
    EXPECT_TRUE(Take().empty());
}

TEST_F(FilteredDataListTest, IteratorsAreForwardedToTheSource)
{
    TestList list;
    const void* r1 = source.AddRow("r1", {"v"});
    list.SetSource(&source);
    Take();
    // The list hands out the source's own iterators, and the Log shows them released through
    // Destroy.
    FilteredDataList::IDataIterator* rows = list.GetRowIterator();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->Next(), r1);
    EXPECT_EQ(rows->Next(), nullptr);
    rows->Reset();
    EXPECT_EQ(rows->Next(), r1);
    rows->Destroy();
    FilteredDataList::IDataIterator* columns = list.GetColumnIterator(r1);
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(NameOf(columns->Next()), "v");
    columns->Destroy();
    EXPECT_EQ(Take(), (Log{"destroy rows", "destroy columns of r1"}));
}

TEST_F(FilteredDataListTest, NotificationsAreForwardedInOrder)
{
    TestList list;
    list.AddDataConsumer(&c1);
    list.AddDataConsumer(&c2);
    const std::string row = "r9";
    list.OpenBrace();
    list.ItemRemoved(&row);
    list.ClearAllItems();
    list.CloseBrace();
    // Each notification reaches every consumer, in the order they were added, before the next one
    // is sent.
    EXPECT_EQ(Take(), (Log{"C1 opens", "C2 opens", "C1 drops r9", "C2 drops r9", "C1 clears", "C2 clears",
                           "C1 closes", "C2 closes"}));

    list.RemoveDataConsumer(&c1);
    // Removing null is ignored.
    list.RemoveDataConsumer(nullptr);
    list.CloseBrace();
    EXPECT_EQ(Take(), (Log{"C2 closes"}));
}

TEST_F(FilteredDataListTest, NullsAreIgnored)
{
    TestList list;
    // Null registrations add nothing, and a notification with no consumers logs nothing.
    list.AddFilter(nullptr);
    list.AddDataConsumer(nullptr);
    list.AddFilterConsumer(nullptr);
    EXPECT_EQ(list.FilterBegin(), list.FilterEnd());
    const std::string row = "r";
    list.ItemRemoved(&row);
    list.AddFilter(&f1);
    EXPECT_EQ(Take(), (Log{"F1 attached"}));
}

TEST_F(FilteredDataListTest, WithoutASourceFiltersAreAskedAboutNull)
{
    TestList list;
    list.AddDataConsumer(&c1);
    const std::string row = "r";
    // With no source there are no columns, so a filter is asked about null. This one refuses null,
    // and C1 drops the row.
    list.ItemAddedOrChanged(&row);
    EXPECT_EQ(Take(), (Log{"C1 shows r"}));
    list.AddFilter(&f1);
    f1.Set([](const std::string& v) { return v != "null"; });
    Take();
    list.ItemAddedOrChanged(&row);
    EXPECT_EQ(Take(), (Log{"F1 asked null", "C1 drops r"}));
}

TEST_F(FilteredDataListTest, DestructionClearsConsumersAndDetachesFilters)
{
    {
        TestList list;
        list.AddDataConsumer(&c1);
        list.AddFilterConsumer(&fc1);
        list.AddFilter(&f1);
        list.AddFilter(&f2);
        Take();
    }
    // The destructor clears each consumer, then detaches and reports each filter in order, but
    // destroys none of them.
    EXPECT_EQ(Take(), (Log{"C1 clears", "F1 detached", "FC1 loses F1", "F2 detached", "FC1 loses F2"}));
    EXPECT_EQ(f1.m_Destroyed + f2.m_Destroyed, 0);
}

TEST_F(FilteredDataListTest, CopiesShareTheRegistrationsSilently)
{
    TestList list;
    source.AddRow("r1", {"v"});
    list.SetSource(&source);
    list.AddDataConsumer(&c1);
    list.AddFilter(&f1);
    Take();
    // Copy construction and assignment share the source, consumers and filters without attaching
    // or reporting anything.
    TestList copy(list);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(copy.GetSource(), &source);
    ASSERT_EQ(copy.FilterEnd() - copy.FilterBegin(), 1);
    copy.OpenBrace();
    EXPECT_EQ(Take(), (Log{"C1 opens"}));

    TestList assigned;
    assigned = list;
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(assigned.GetSource(), &source);
    // Both copies go before list; each detaches F1 on the way.
}
