#pragma once

#include "OMBaseExport.h"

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
using Map = OmJson::Map;     // The payload of a map node: interned keys to nodes.
using Array = OmJson::Array; // The payload of an array node.

// A new map: a deep copy of first, then every entry of second copied over it. A key present in
// both takes the value of second whole; nested maps are not merged.
OMBASE_EXPORT Map MergeMaps(const Map& first, const Map& second);

// The node stored under key in m, or def itself when m has no such key.
OMBASE_EXPORT const OmJson& MapOrDefault(const Map& m, const ROString& key, const OmJson& def);

// Constant nodes, built when the library loads.
OMBASE_EXPORT extern const OmJson k_vnFalse;    // a value: bool false
OMBASE_EXPORT extern const OmJson k_vnGuid;     // a value: the all-zero GUID
OMBASE_EXPORT extern const OmJson k_vnEmptyStr; // a value: an empty wide string
OMBASE_EXPORT extern const OmJson k_vnMap;      // an empty map
OMBASE_EXPORT extern const OmJson k_vnArray;    // an empty array
} // namespace OmJsonHelpers
