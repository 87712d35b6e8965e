#pragma once

// OmJsonBase: one node of an in-memory JSON tree. A node is a map (keys to nodes), an array
// of nodes, one scalar value, or nothing (after default construction and after Clear). A node
// owns its whole subtree; copies are deep.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace OM
{
namespace VorleAuthoringAPI
{

// The kinds of a JSON node.
enum OmJsonKind : std::int32_t
{
    kOmJsonMap = 0,     // keys to nodes
    kOmJsonArray = 1,   // a sequence of nodes
    kOmJsonValue = 2,   // one scalar value
    kOmJsonNothing = 3, // no payload
};

// A JSON tree node whose values are V (with CopyFrom, Clear and operator==) and whose map keys
// are K ordered by L. Not synchronised: one thread at a time.
template <typename V, typename K, typename L>
class OmJsonBase
{
public:
    using Map = std::map<K, OmJsonBase, L>; // The payload of a map node, ordered by L.
    using Array = std::vector<OmJsonBase>;  // The payload of an array node.
    using Value = V;                        // The payload of a value node.

    // A node with nothing.
    OmJsonBase() = default;
    // A deep copy of from's subtree.
    OmJsonBase(const OmJsonBase& from) { Copy(from, *this); }
    // A move takes the payload; the source is left with nothing.
    OmJsonBase(OmJsonBase&& from) noexcept : m_kind(from.m_kind), m_payload(from.m_payload)
    {
        from.m_kind = kOmJsonNothing;
        from.m_payload = nullptr;
    }
    // Makes this a deep copy of from (see Copy).
    OmJsonBase& operator=(const OmJsonBase& from)
    {
        Copy(from, *this);
        return *this;
    }
    // Releases this node's subtree and takes from's payload; from is left with nothing.
    OmJsonBase& operator=(OmJsonBase&& from) noexcept
    {
        if (this != &from)
        {
            Clear();
            std::swap(m_kind, from.m_kind);
            std::swap(m_payload, from.m_payload);
        }
        return *this;
    }
    virtual ~OmJsonBase() { Clear(); }

    // Deep copy of from into to; to keeps its map or array object when it already has one.
    static void Copy(const OmJsonBase& from, OmJsonBase& to);

    // Releases the payload (the whole subtree) and leaves the node with nothing.
    void Clear();

    // Makes the node a map, an array or a value. A node that already has the kind keeps its
    // content; otherwise it is cleared and given an empty map, an empty array or a value of
    // type 0. Any other kind leaves the node with nothing.
    void SetKind(std::int32_t kind);
    // SetKind(kOmJsonMap), then the node's map.
    Map& MakeMap()
    {
        SetKind(kOmJsonMap);
        return *static_cast<Map*>(m_payload);
    }
    // SetKind(kOmJsonArray), then the node's array.
    Array& MakeArray()
    {
        SetKind(kOmJsonArray);
        return *static_cast<Array*>(m_payload);
    }
    // SetKind(kOmJsonValue), then the node's value.
    V& MakeValue()
    {
        SetKind(kOmJsonValue);
        return *static_cast<V*>(m_payload);
    }

    std::int32_t GetKind() const { return m_kind; }             // The node's OmJsonKind.
    bool IsMap() const { return m_kind == kOmJsonMap; }         // True for a map node.
    bool IsArray() const { return m_kind == kOmJsonArray; }     // True for an array node.
    bool IsValue() const { return m_kind == kOmJsonValue; }     // True for a value node.
    bool IsNothing() const { return m_kind == kOmJsonNothing; } // True for a node with nothing.

    // The node's map, or null when the node is not a map.
    Map* GetMap() { return IsMap() ? static_cast<Map*>(m_payload) : nullptr; }
    const Map* GetMap() const { return IsMap() ? static_cast<const Map*>(m_payload) : nullptr; }
    // The node's array, or null when the node is not an array.
    Array* GetArray() { return IsArray() ? static_cast<Array*>(m_payload) : nullptr; }
    const Array* GetArray() const { return IsArray() ? static_cast<const Array*>(m_payload) : nullptr; }
    // The node's value, or null when the node is not a value.
    V* GetValue() { return IsValue() ? static_cast<V*>(m_payload) : nullptr; }
    const V* GetValue() const { return IsValue() ? static_cast<const V*>(m_payload) : nullptr; }

    // Structural equality: same kinds, equal values, equal keys (by their own equality) and
    // equal elements in the same order.
    bool operator==(const OmJsonBase& other) const;
    // The negation of operator==.
    bool operator!=(const OmJsonBase& other) const { return !(*this == other); }

private:
    std::int32_t m_kind = kOmJsonNothing;
    void* m_payload = nullptr;
};

template <typename V, typename K, typename L>
void OmJsonBase<V, K, L>::Clear()
{
    switch (m_kind)
    {
    case kOmJsonMap:
        delete static_cast<Map*>(m_payload);
        break;
    case kOmJsonArray:
        delete static_cast<Array*>(m_payload);
        break;
    case kOmJsonValue:
        delete static_cast<V*>(m_payload);
        break;
    default:
        break;
    }
    m_payload = nullptr;
    m_kind = kOmJsonNothing;
}

template <typename V, typename K, typename L>
void OmJsonBase<V, K, L>::SetKind(std::int32_t kind)
{
    if (kind == m_kind)
        return;
    Clear();
    switch (kind)
    {
    case kOmJsonMap:
        m_payload = new Map();
        break;
    case kOmJsonArray:
        m_payload = new Array();
        break;
    case kOmJsonValue:
        m_payload = new V();
        break;
    default:
        return;
    }
    m_kind = kind;
}

template <typename V, typename K, typename L>
void OmJsonBase<V, K, L>::Copy(const OmJsonBase& from, OmJsonBase& to)
{
    if (&from == &to)
        return;
    switch (from.m_kind)
    {
    case kOmJsonMap:
    {
        Map& target = to.MakeMap();
        target.clear();
        for (const auto& entry : *from.GetMap())
            target.emplace_hint(target.end(), entry.first, entry.second);
        break;
    }
    case kOmJsonArray:
    {
        Array& target = to.MakeArray();
        const Array& source = *from.GetArray();
        const size_t common = std::min(source.size(), target.size());
        for (size_t i = 0; i < common; ++i)
            Copy(source[i], target[i]);
        if (target.size() > source.size())
            target.erase(target.begin() + static_cast<std::ptrdiff_t>(source.size()), target.end());
        else
            target.insert(target.end(), source.begin() + static_cast<std::ptrdiff_t>(common), source.end());
        break;
    }
    case kOmJsonValue:
    {
        V& target = to.MakeValue();
        target.Clear();
        target.CopyFrom(*from.GetValue());
        break;
    }
    default:
        to.Clear();
        break;
    }
}

template <typename V, typename K, typename L>
bool OmJsonBase<V, K, L>::operator==(const OmJsonBase& other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind)
    {
    case kOmJsonMap:
        return *GetMap() == *other.GetMap();
    case kOmJsonArray:
        return *GetArray() == *other.GetArray();
    case kOmJsonValue:
        return *GetValue() == *other.GetValue();
    default:
        return true;
    }
}

} // namespace VorleAuthoringAPI
} // namespace OM
