#pragma once

#include "CStdStr.h"

#include <cstddef>

namespace vo
{
// A view of path characters: the first character and one past the last. It does not own
// the text.
struct StringView
{
    const char* first = nullptr;
    const char* last = nullptr;

    StringView() = default;
    StringView(const char* begin, const char* end) : first(begin), last(end) {}
    explicit StringView(const CStdStr<char>& text) : first(text.data()), last(text.data() + text.size()) {}

    size_t size() const { return size_t(last - first); }
    bool empty() const { return first == last; }
    const char* begin() const { return first; }
    const char* end() const { return last; }
    CStdStr<char> ToString() const { return CStdStr<char>(first, last); }
    bool operator==(const StringView& o) const
    {
        return size() == o.size() && std::char_traits<char>::compare(first, o.first, size()) == 0;
    }
};
} // namespace vo
