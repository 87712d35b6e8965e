#pragma once

#include "OMBaseExport.h"

// FilteredDataList: sits between a data source (rows of opaque items, each with a sequence of
// column values), a chain of filters and any number of consumers such as list views. It
// decides for each row whether it passes every filter and tells the consumers which rows to
// show, drop or clear; it tells filter consumers (a filter bar) which filters exist.
//
// The list owns nothing: the source, filters, consumers, rows and values belong to the caller,
// who keeps each alive while it is registered. Rows and values are opaque pointers the list
// only passes on. A list and everything registered with it are used on one thread.

#include <vector>

class OMBASE_EXPORT FilteredDataList
{
public:
    // Walks rows, or the column values of one row.
    struct IDataIterator
    {
        // Releases the iterator.
        virtual void Destroy() = 0;
        // Starts the walk again from the first item. The list itself never calls it.
        virtual void Reset() = 0;
        // The next row or value; null at the end.
        virtual const void* Next() = 0;

    protected:
        ~IDataIterator() = default;
    };

    // The rows and their column values, supplied by the caller.
    struct IDataSource
    {
        // A new iterator over every row; the list destroys it when done.
        virtual IDataIterator* GetRowIterator() = 0;
        // A new iterator over the column values of `row`, in column order.
        virtual IDataIterator* GetColumnIterator(const void* row) = 0;

    protected:
        ~IDataSource() = default;
    };

    // One filter of the chain: it judges one column value of each row.
    struct IDataFilter
    {
        // Attaches the filter to a list; null detaches it.
        virtual void SetDataList(FilteredDataList* list) = 0;
        // True when the value (null past the row's last value) lets the row pass this filter.
        virtual bool Accept(const void* value) = 0;
        // Disposes of the filter.
        virtual void Destroy() = 0;

    protected:
        ~IDataFilter() = default;
    };

    // Told which rows to show (typically a view).
    struct IDataConsumer
    {
        // The row passes the filters: show it, or show its new data.
        virtual void ItemAddedOrChanged(const void* row) = 0;
        // The row is gone or fails the filters: drop it.
        virtual void ItemRemoved(const void* row) = 0;
        // Drop every row.
        virtual void ClearAllItems() = 0;
        // A batch of notifications begins; the list only passes this on.
        virtual void OpenBrace() = 0;
        // The batch that OpenBrace began ends.
        virtual void CloseBrace() = 0;

    protected:
        ~IDataConsumer() = default;
    };

    // Told which filters the list has (for instance a filter bar).
    struct IDataFilterConsumer
    {
        // The filter was appended to the list.
        virtual void FilterAdded(IDataFilter* filter) = 0;
        // The filter was removed from the list.
        virtual void FilterRemoved(IDataFilter* filter) = 0;

    protected:
        ~IDataFilterConsumer() = default;
    };

    using FilterVector = std::vector<IDataFilter*>; // the filters, in the order they were added
    using iterator = FilterVector::iterator;        // a position in the filters

    // A list with no source, no filter and no consumer.
    FilteredDataList() = default;
    // Copies take the source and the three lists as they are; nobody is notified.
    FilteredDataList(const FilteredDataList&) = default;
    // Takes the source and the three lists as they are; nobody is notified.
    FilteredDataList& operator=(const FilteredDataList&) = default;
    // Tells every data consumer ClearAllItems, then detaches every filter as ClearAllFilters
    // does (the filters are not destroyed).
    ~FilteredDataList();

    // Source and iteration. SetSource clears every consumer, then evaluates every row of the
    // new source.
    void SetSource(IDataSource* source);
    IDataSource* GetSource() const { return m_Source; } // null when there is none
    // The source's row iterator; null without a source.
    IDataIterator* GetRowIterator();
    // The source's iterator over the column values of `row`; null without a source.
    IDataIterator* GetColumnIterator(const void* row);
    // Evaluates every row again (without clearing the consumers first).
    void FilterChanged();

    // Filters, in the order they were added: the n-th filter judges the n-th column value.
    // Adding a filter evaluates every row again; removing one does not (call FilterChanged).
    void AddFilter(IDataFilter* filter);
    // Detaches the filter, tells the filter consumers and removes it; a filter that is not in
    // the list is ignored.
    void RemoveFilter(IDataFilter* filter);
    // Removes the filter at position; position then designates the element that followed. The
    // end position removes nothing.
    void RemoveFilter(iterator& position);
    // Detaches and removes every filter; they stay alive.
    void ClearAllFilters();
    // Detaches and removes every filter, then destroys it.
    void DestroyAllFilters();
    iterator FilterBegin() { return m_Filters.begin(); } // the first filter's position
    iterator FilterEnd() { return m_Filters.end(); }     // the position past the last filter

    // Consumers, told in the order they were added. A new data consumer is sent every row of
    // the source that passes the filters; a new filter consumer every existing filter.
    // Removal tells the consumer nothing.
    void AddDataConsumer(IDataConsumer* consumer);
    void RemoveDataConsumer(IDataConsumer* consumer);         // null is ignored
    void AddFilterConsumer(IDataFilterConsumer* consumer);    // sent every existing filter
    void RemoveFilterConsumer(IDataFilterConsumer* consumer); // told nothing

    // Row notifications, called by the owner of the source when its data change. A row that
    // passes is sent to every consumer as added or changed, one that fails as removed.
    void ItemAddedOrChanged(const void* row);
    void ItemRemoved(const void* row); // every data consumer gets ItemRemoved(row)
    void ClearAllItems();              // every data consumer gets ClearAllItems()
    void OpenBrace();                  // every data consumer gets OpenBrace()
    void CloseBrace();                 // every data consumer gets CloseBrace()

protected:
    // True when the row passes every filter: the first filter is asked about the row's first
    // column value, the second about the second, and so on; filters past the last value (or
    // every filter, when there is no source) are asked about null.
    bool ApplyFilters(const void* row);

private:
    void EvaluateAllRows();
    void DetachFilter(IDataFilter* filter);

    IDataSource* m_Source = nullptr;
    FilterVector m_Filters;
    std::vector<IDataConsumer*> m_DataConsumers;
    std::vector<IDataFilterConsumer*> m_FilterConsumers;
};
