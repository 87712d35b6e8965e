#include "FilteredDataList.h"

#include <algorithm>

// Consumers are walked by index and the count read again after each call, so that a consumer
// that adds or removes consumers from inside a notification cannot make the walk read freed
// storage.

FilteredDataList::~FilteredDataList()
{
    ClearAllItems();
    ClearAllFilters();
}

void FilteredDataList::SetSource(IDataSource* source)
{
    m_Source = source;
    ClearAllItems();
    if (m_Source)
        EvaluateAllRows();
}

FilteredDataList::IDataIterator* FilteredDataList::GetRowIterator()
{
    return m_Source ? m_Source->GetRowIterator() : nullptr;
}

FilteredDataList::IDataIterator* FilteredDataList::GetColumnIterator(const void* row)
{
    return m_Source ? m_Source->GetColumnIterator(row) : nullptr;
}

void FilteredDataList::FilterChanged()
{
    if (m_Source)
        EvaluateAllRows();
}

void FilteredDataList::AddFilter(IDataFilter* filter)
{
    if (!filter)
        return;
    m_Filters.push_back(filter);
    filter->SetDataList(this);
    for (size_t i = 0; i < m_FilterConsumers.size(); ++i)
        m_FilterConsumers[i]->FilterAdded(filter);
    if (m_Source)
        EvaluateAllRows();
}

void FilteredDataList::RemoveFilter(IDataFilter* filter)
{
    iterator position = std::find(m_Filters.begin(), m_Filters.end(), filter);
    if (position != m_Filters.end())
        RemoveFilter(position);
}

void FilteredDataList::RemoveFilter(iterator& position)
{
    if (position == m_Filters.end())
        return;
    IDataFilter* filter = *position;
    // The position is kept as an index: the filter and its consumers are told before the
    // filter leaves the vector, and what they do must not leave the caller a stale iterator.
    const size_t index = size_t(position - m_Filters.begin());
    DetachFilter(filter);
    if (index < m_Filters.size() && m_Filters[index] == filter)
        position = m_Filters.erase(m_Filters.begin() + std::ptrdiff_t(index));
    else
        position = m_Filters.begin() + std::ptrdiff_t(std::min(index, m_Filters.size()));
}

void FilteredDataList::ClearAllFilters()
{
    while (!m_Filters.empty())
    {
        iterator first = m_Filters.begin();
        RemoveFilter(first);
    }
}

void FilteredDataList::DestroyAllFilters()
{
    while (!m_Filters.empty())
    {
        IDataFilter* filter = m_Filters.front();
        iterator first = m_Filters.begin();
        RemoveFilter(first);
        filter->Destroy();
    }
}

void FilteredDataList::AddDataConsumer(IDataConsumer* consumer)
{
    if (!consumer)
        return;
    m_DataConsumers.push_back(consumer);
    if (!m_Source)
        return;
    IDataIterator* rows = m_Source->GetRowIterator();
    if (!rows)
        return;
    while (const void* row = rows->Next())
        if (ApplyFilters(row))
            consumer->ItemAddedOrChanged(row);
    rows->Destroy();
}

void FilteredDataList::RemoveDataConsumer(IDataConsumer* consumer)
{
    if (!consumer)
        return;
    auto it = std::find(m_DataConsumers.begin(), m_DataConsumers.end(), consumer);
    if (it != m_DataConsumers.end())
        m_DataConsumers.erase(it);
}

void FilteredDataList::AddFilterConsumer(IDataFilterConsumer* consumer)
{
    // A null consumer could never be told anything: it is ignored like a null data consumer.
    if (!consumer)
        return;
    m_FilterConsumers.push_back(consumer);
    for (size_t i = 0; i < m_Filters.size(); ++i)
        consumer->FilterAdded(m_Filters[i]);
}

void FilteredDataList::RemoveFilterConsumer(IDataFilterConsumer* consumer)
{
    auto it = std::find(m_FilterConsumers.begin(), m_FilterConsumers.end(), consumer);
    if (it != m_FilterConsumers.end())
        m_FilterConsumers.erase(it);
}

void FilteredDataList::ItemAddedOrChanged(const void* row)
{
    if (ApplyFilters(row))
    {
        for (size_t i = 0; i < m_DataConsumers.size(); ++i)
            m_DataConsumers[i]->ItemAddedOrChanged(row);
    }
    else
    {
        for (size_t i = 0; i < m_DataConsumers.size(); ++i)
            m_DataConsumers[i]->ItemRemoved(row);
    }
}

void FilteredDataList::ItemRemoved(const void* row)
{
    for (size_t i = 0; i < m_DataConsumers.size(); ++i)
        m_DataConsumers[i]->ItemRemoved(row);
}

void FilteredDataList::ClearAllItems()
{
    for (size_t i = 0; i < m_DataConsumers.size(); ++i)
        m_DataConsumers[i]->ClearAllItems();
}

void FilteredDataList::OpenBrace()
{
    for (size_t i = 0; i < m_DataConsumers.size(); ++i)
        m_DataConsumers[i]->OpenBrace();
}

void FilteredDataList::CloseBrace()
{
    for (size_t i = 0; i < m_DataConsumers.size(); ++i)
        m_DataConsumers[i]->CloseBrace();
}

bool FilteredDataList::ApplyFilters(const void* row)
{
    // Without a source, or when the source gives no iterator, the row has no values: every
    // filter is asked about null, as filters past the row's last value are.
    IDataIterator* values = m_Source ? m_Source->GetColumnIterator(row) : nullptr;
    bool accepted = true;
    for (size_t i = 0; i < m_Filters.size(); ++i)
    {
        const void* value = values ? values->Next() : nullptr;
        if (!m_Filters[i]->Accept(value))
        {
            accepted = false;
            break;
        }
    }
    if (values)
        values->Destroy();
    return accepted;
}

void FilteredDataList::EvaluateAllRows()
{
    IDataIterator* rows = m_Source->GetRowIterator();
    if (!rows)
        return;
    while (const void* row = rows->Next())
        ItemAddedOrChanged(row);
    rows->Destroy();
}

void FilteredDataList::DetachFilter(IDataFilter* filter)
{
    filter->SetDataList(nullptr);
    for (size_t i = 0; i < m_FilterConsumers.size(); ++i)
        m_FilterConsumers[i]->FilterRemoved(filter);
}
