#pragma once

#include "CStdStr.h"

#include <cstddef>

namespace vo
{
// A view of path characters (those of the library's text: UTF-16 on Windows builds, UTF-8 on
// POSIX builds): the first character and one past the last. It does not own the text.
struct StringView
{
    using Char = CString::value_type; // the library's character

    const Char* first = nullptr; // the first character
    const Char* last = nullptr;  // one past the last character

    // An empty view.
    StringView() = default;
    // The characters from `begin` up to, not including, `end`.
    StringView(const Char* begin, const Char* end) : first(begin), last(end) {}
    // The characters of `text`, which must outlive the view.
    explicit StringView(const CStdStr<Char>& text) : first(text.data()), last(text.data() + text.size()) {}

    size_t size() const { return size_t(last - first); }                  // the number of characters
    bool empty() const { return first == last; }                          // true when there is no character
    const Char* begin() const { return first; }                           // the first character
    const Char* end() const { return last; }                              // one past the last character
    CStdStr<Char> ToString() const { return CStdStr<Char>(first, last); } // a copy of the characters
    // True when both views hold the same characters.
    bool operator==(const StringView& o) const
    {
        return size() == o.size() && std::char_traits<Char>::compare(first, o.first, size()) == 0;
    }
};
} // namespace vo
