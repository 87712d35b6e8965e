#pragma once

// Array2D<T>: a dense two-dimensional array. Element (x, y) is stored at index
// x + y * (first extent), so the first index varies fastest. Every access checks its index
// against the storage and throws std::out_of_range outside it.

#include <cstdint>
#include <stdexcept>
#include <vector>

template <typename T>
class Array2D
{
public:
    // An empty array (both extents 0).
    Array2D() = default;
    // An array of the given extents, every element set to value (see Resize).
    Array2D(uint64_t firstExtent, uint64_t secondExtent, const T& value = T())
    {
        Resize(firstExtent, secondExtent, value);
    }

    // Gives the array new extents, every element set to value. Throws std::length_error when
    // the element count does not fit in memory's address range.
    void Resize(uint64_t firstExtent, uint64_t secondExtent, const T& value = T())
    {
        if (secondExtent != 0 && firstExtent > uint64_t(SIZE_MAX) / secondExtent)
            throw std::length_error("Array2D extents too large");
        m_Data.assign(size_t(firstExtent * secondExtent), value);
        m_FirstExtent = firstExtent;
        m_SecondExtent = secondExtent;
    }

    uint64_t GetFirstExtent() const { return m_FirstExtent; }   // the range of x
    uint64_t GetSecondExtent() const { return m_SecondExtent; } // the range of y

    // Element (x, y); throws std::out_of_range outside the storage.
    T& operator()(uint64_t x, uint64_t y) { return m_Data.at(Index(x, y)); }
    const T& operator()(uint64_t x, uint64_t y) const { return m_Data.at(Index(x, y)); }
    // Element (x, y), as operator().
    T& At(uint64_t x, uint64_t y) { return m_Data.at(Index(x, y)); }
    const T& At(uint64_t x, uint64_t y) const { return m_Data.at(Index(x, y)); }

    // The elements in storage order.
    std::vector<T>& Data() { return m_Data; }
    const std::vector<T>& Data() const { return m_Data; }

private:
    size_t Index(uint64_t x, uint64_t y) const
    {
        // An index whose arithmetic wraps is out of range as well.
        if (m_FirstExtent != 0 && y > (uint64_t(SIZE_MAX) - x) / m_FirstExtent)
            return SIZE_MAX;
        return size_t(x + y * m_FirstExtent);
    }

    std::vector<T> m_Data;
    uint64_t m_FirstExtent = 0;
    uint64_t m_SecondExtent = 0;
};
