#pragma once

#include "CStdStr.h"

#include <cstddef>

namespace vo
{
// A view of path characters (those of the library's text: UTF-16 on Windows builds, UTF-8 on
// POSIX builds): the first character and one past the last. It does not own the text.
struct StringView
{
    using Char = CString::value_type;

    const Char* first = nullptr;
    const Char* last = nullptr;

    StringView() = default;
    StringView(const Char* begin, const Char* end) : first(begin), last(end) {}
    explicit StringView(const CStdStr<Char>& text) : first(text.data()), last(text.data() + text.size()) {}

    size_t size() const { return size_t(last - first); }
    bool empty() const { return first == last; }
    const Char* begin() const { return first; }
    const Char* end() const { return last; }
    CStdStr<Char> ToString() const { return CStdStr<Char>(first, last); }
    bool operator==(const StringView& o) const
    {
        return size() == o.size() && std::char_traits<Char>::compare(first, o.first, size()) == 0;
    }
};
} // namespace vo
