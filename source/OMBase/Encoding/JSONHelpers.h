#pragma once

#include "OMBaseExport.h"

// JSONHelpers: reads JSON files into RapidJSON documents or straight into trees (optionally with
// comments), validates documents against JSON Schema, converts between RapidJSON values and the
// library's JSON trees in both directions, prints either form compactly or indented, converts
// between UTF-8 and wide text, and feeds trees into an FNV hash.
//
// Failures of the file functions are reported through an OmError*& out-parameter: it is set
// to a new record (the caller deletes it) on failure and left untouched on success, so the
// caller sets it to null first. Those functions also return true on success.

#include "FNVHash.h"
#include "OmError.h"
#include "OmJsonHelpers.h"

// RapidJSON 1.1 offsets a null pointer when its stacks are first used; the pointer-overflow
// check is switched off for its code only, so that sanitizer runs see faults of our own.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

#include <cstddef>
#include <memory>
#include <string>

namespace JSONHelpers
{
// The deepest nesting of arrays and objects that ReadFile accepts and FromRapidJson converts.
// Everything that walks a document or a tree recurses once per level, so the bound keeps a
// hostile document (a million "[") from exhausting the stack.
constexpr unsigned kMaxDepth = 512;

// The identifier of the errors reported for a file that cannot be read or used.
constexpr const wchar_t* k_csFileErrorUri = L"om.vorle.file_error";
// The identifier of the errors reported for a document that does not conform to its schema.
constexpr const wchar_t* k_csInvalidJsonUri = L"om.vorle.invalid_json";

// ---------------------------------------------------------------------------------------------
// Text conversion. A count of 0 leaves out unchanged. Otherwise exactly count units are
// converted, what cannot be converted becomes U+FFFD, and out receives the text up to its first
// NUL.
OMBASE_EXPORT void ToUtf8(const wchar_t* text, size_t count, std::string& out);
// Converts count UTF-8 bytes of text to wide text, under the same rules as ToUtf8.
OMBASE_EXPORT void FromUtf8(const char* text, size_t count, std::wstring& out);

// ---------------------------------------------------------------------------------------------
// Trees and RapidJSON values.

// Converts value into out. Objects extend an existing map and arrays append to an existing
// array. Numbers become the narrowest of int32, Uint32, int64, Uint64 that holds them, else
// Real64; strings shaped as a braced GUID become GUIDs, other strings wide strings. A member
// name that occurs twice keeps the later value. Returns false at a JSON null, at a member name
// that contains U+0000 (a key cannot hold it) or at nesting deeper than kMaxDepth, leaving what
// was converted before it ([1, null] leaves [1]); a null at the root leaves a value of type 0.
OMBASE_EXPORT bool FromRapidJson(const rapidjson::Value& value, OmJson& out);

// Converts json into out; every string is copied into allocator. Map members come in the order
// of the map. Returns false at a value whose type code is unknown.
OMBASE_EXPORT bool ToRapidJson(const OmJson& json, rapidjson::Value& out,
                               rapidjson::MemoryPoolAllocator<>& allocator);

// ---------------------------------------------------------------------------------------------
// Printing. ToString writes compact JSON; ToPrettyString indents by four spaces with one
// member or element per line; ToPrettyWString is ToPrettyString as wide text. A tree is first
// converted with ToRapidJson; a failed conversion prints what was converted.
OMBASE_EXPORT std::string ToString(const rapidjson::Value& value);
// The value as UTF-8 JSON, indented by four spaces, one member or element per line.
OMBASE_EXPORT std::string ToPrettyString(const rapidjson::Value& value);
// ToPrettyString(value) as wide text.
OMBASE_EXPORT std::wstring ToPrettyWString(const rapidjson::Value& value);
// The tree as compact UTF-8 JSON; a tree that does not convert prints what converted before the
// fault.
OMBASE_EXPORT std::string ToString(const OmJson& json);
// The tree as indented UTF-8 JSON, as ToPrettyString of its converted value.
OMBASE_EXPORT std::string ToPrettyString(const OmJson& json);
// ToPrettyString(json) as wide text.
OMBASE_EXPORT std::wstring ToPrettyWString(const OmJson& json);
// The compact JSON of {"uri": ..., "message": ..., "details": ...}; the record is not changed
// or released. A null record prints as "null".
OMBASE_EXPORT std::string ToString(OmError*& error);

// ---------------------------------------------------------------------------------------------
// Files and validation.

// Parses the file at path (UTF-8 on this platform; the wide form is converted) into document,
// which is emptied first. With allowComments, /* */ and // comments are skipped wherever white
// space may stand. An unreadable or ill-formed file, nesting deeper than kMaxDepth, a member
// name that contains U+0000 (which no tree key can hold), or a document that is the JSON null
// sets error to "om.vorle.file_error" with the message "Could not read json file <path>"; for
// a parse failure the details map holds "offset" (the byte offset of the fault; for such a
// member name, the offset just past it) and "reason" (what is wrong there).
OMBASE_EXPORT bool ReadFile(const char* path, rapidjson::Document& document, OmError*& error,
                            bool allowComments = false);
OMBASE_EXPORT bool ReadFile(const wchar_t* path, rapidjson::Document& document, OmError*& error,
                            bool allowComments = false);

// Reads the file at path straight into tree, without a RapidJSON document in between, so that
// reading costs the tree's memory and no more. The tree is emptied first; it then receives what
// ReadFile and FromRapidJson would give it, and the file is refused as ReadFile refuses it. A
// JSON null anywhere ends the read with the same error (its reason says that a value is null):
// the tree keeps what was read before it, as FromRapidJson leaves it. Also after any other
// failure the tree holds what was read before the fault.
OMBASE_EXPORT bool ReadFileIntoTree(const char* path, OmJson& tree, OmError*& error,
                                    bool allowComments = false);
OMBASE_EXPORT bool ReadFileIntoTree(const wchar_t* path, OmJson& tree, OmError*& error,
                                    bool allowComments = false);

// Reads the JSON Schema (draft 4) at path, as ReadFile reads a document, and compiles it into
// schema. The schema documents behind the validators of ValidateFile and ReadAndValidateFile
// should come from here: before compiling, it refuses the shapes that RapidJSON's compiler or
// validator cannot survive, namely a root that is not an object; local references ("$ref": "#",
// "#/definitions/x") that come back to where they started, or chain more than kMaxDepth times,
// or lead to a value that is not an object; schemas that apply one another to the same value
// ("allOf", "anyOf", "oneOf", "not", schema "dependencies") in a cycle or in a chain longer
// than kMaxDepth (a reference back through "properties", "items" and the like steps into the
// document and stays allowed, so recursive schemas of trees load); a subschema of "allOf",
// "anyOf", "oneOf", "not", "dependencies", "patternProperties" or an "items" list that is not
// an object or whose reference leads to no schema; and "patternProperties" that is not an
// object or that stands beside "additionalProperties": false. References to other documents are
// not followed. A file that cannot be read sets error as ReadFile does; a refused shape sets it
// to "om.vorle.file_error" with the message "Could not use json schema <path>" and a details
// map holding "pointer" (where, as a URI fragment) and "reason" (what is refused). schema is
// changed only on success.
OMBASE_EXPORT bool ReadSchemaFile(const char* path, std::unique_ptr<rapidjson::SchemaDocument>& schema,
                                  OmError*& error, bool allowComments = false);
OMBASE_EXPORT bool ReadSchemaFile(const wchar_t* path, std::unique_ptr<rapidjson::SchemaDocument>& schema,
                                  OmError*& error, bool allowComments = false);

// Validates document with validator (which is reset first, so it may be reused). The validator's
// schema document should come from ReadSchemaFile, which refuses the schemas that would crash
// the validator or recurse without end. A document that does not conform sets error to
// "om.vorle.invalid_json" with the message
// "Invalid JSON. Document:'<pointer>'. Schema:'<pointer>'. Keyword:'<keyword>'.", the pointers
// written as URI fragments.
OMBASE_EXPORT bool ValidateFile(rapidjson::SchemaValidator& validator, rapidjson::Document& document,
                                OmError*& error);

// ReadFile, then ValidateFile when the file was read.
OMBASE_EXPORT bool ReadAndValidateFile(const char* path, rapidjson::SchemaValidator& validator,
                                       rapidjson::Document& document, OmError*& error,
                                       bool allowComments = false);
OMBASE_EXPORT bool ReadAndValidateFile(const wchar_t* path, rapidjson::SchemaValidator& validator,
                                       rapidjson::Document& document, OmError*& error,
                                       bool allowComments = false);

// ---------------------------------------------------------------------------------------------
// Hashing. Feeds the tree depth first into hash: for each map entry the interned key's address
// (8 bytes, little-endian) and then its value; array elements in order; integers as their
// 64-bit two's-complement form (8 bytes), floats as 64-bit doubles, booleans as one byte,
// narrow strings as their bytes, wide strings as UTF-16 code units (two bytes each,
// little-endian, so a tree hashes alike on every platform), GUIDs as their 16 bytes. Kinds,
// type codes and lengths are not fed. Because keys enter by address, the hash is reproducible
// only within one process.
// The library instantiates it, and exports it, for the three hash widths below (whose
// parameter types are exported so that the instances can be).
template <typename P>
OMBASE_EXPORT void GenerateHash(const OmJson& json, OM::FNVHash<P>& hash);

extern template void GenerateHash<OM::Hash30>(const OmJson&, OM::FNVHash<OM::Hash30>&); // 30-bit result
extern template void GenerateHash<OM::Hash32>(const OmJson&, OM::FNVHash<OM::Hash32>&); // 32-bit result
extern template void GenerateHash<OM::Hash64>(const OmJson&, OM::FNVHash<OM::Hash64>&); // 64-bit result
} // namespace JSONHelpers
