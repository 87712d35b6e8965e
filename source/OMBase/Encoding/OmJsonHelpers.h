#pragma once

// The library's JSON tree (nodes with interned keys and OmVariant values) and helpers over
// it: a shallow merge of two maps, a lookup with a default, and ready-made constant nodes that
// serve as those defaults.

#include "OmJsonBase.h"
#include "OmVariant.h"
#include "ROString.h"

// A node of the library's JSON tree.
using OmJson = OM::VorleAuthoringAPI::OmJsonBase<OmVariant, ROString, ROStringLess>;

namespace OmJsonHelpers
{
using Map = OmJson::Map;
using Array = OmJson::Array;

// A new map: a deep copy of first, then every entry of second copied over it. A key present in
// both takes the value of second whole; nested maps are not merged.
Map MergeMaps(const Map& first, const Map& second);

// The node stored under key in m, or def itself when m has no such key.
const OmJson& MapOrDefault(const Map& m, const ROString& key, const OmJson& def);

// Constant nodes, built when the library loads.
extern const OmJson k_vnFalse;    // a value: bool false
extern const OmJson k_vnGuid;     // a value: the all-zero GUID
extern const OmJson k_vnEmptyStr; // a value: an empty wide string
extern const OmJson k_vnMap;      // an empty map
extern const OmJson k_vnArray;    // an empty array
} // namespace OmJsonHelpers
