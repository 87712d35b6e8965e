#pragma once

// What a command reports about a file, printed either as aligned text lines or as one JSON
// document written with the library's JSON writer.

#include <string>
#include <utility>
#include <vector>

namespace omtool
{
class Report
{
public:
    enum Kind
    {
        Scalar,
        Object,
        Array,
    };

    Report() : m_kind(Object) {}
    static Report Text(std::string text)
    {
        Report r(Scalar);
        r.m_text = std::move(text);
        return r;
    }
    static Report List() { return Report(Array); }

    // Members of an object, in the order they were added.
    Report& Add(const std::string& name, Report value);
    Report& Add(const std::string& name, const std::string& text) { return Add(name, Text(text)); }
    Report& Add(const std::string& name, const char* text) { return Add(name, Text(text)); }
    Report& Add(const std::string& name, double number, int decimals);
    Report& Add(const std::string& name, unsigned long long number);
    // Items of an array.
    Report& Append(Report item);

    std::string ToText(int indent = 0) const;
    std::string ToJson() const;

    Kind GetKind() const { return m_kind; }
    const std::string& GetText() const { return m_text; }
    const std::vector<std::pair<std::string, Report>>& Members() const { return m_members; }
    const std::vector<Report>& Items() const { return m_items; }

private:
    explicit Report(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::string m_text;
    std::vector<std::pair<std::string, Report>> m_members;
    std::vector<Report> m_items;
};

// Text safe to print or to put into JSON: invalid UTF-8 becomes U+FFFD and control characters
// are dropped (a label read from a file may hold anything).
std::string SafeText(const std::string& text);
} // namespace omtool
