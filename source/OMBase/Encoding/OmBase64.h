#pragma once

#include "OMBaseExport.h"

// Base64 encoding and decoding with the standard alphabet ("+" and "/", "=" padding). The text
// side uses char on this platform.

#include <cstddef>
#include <vector>

namespace OmBase64
{

// The 64 characters of the alphabet, in value order.
OMBASE_EXPORT extern const char szDigits[65];

// The reverse table: for each byte value, the alphabet value of the character its low seven bits
// spell, 0xFF for "=" and 0xFE for anything else. It is a constant, so it is ready before the
// first call on any thread.
OMBASE_EXPORT extern const unsigned char szTable[256];

// Replaces out with the Base64 text of the size bytes at data, padded with "=", without line
// breaks and without a terminating zero.
OMBASE_EXPORT void Encode(const unsigned char* data, size_t size, std::vector<char>& out);

// Replaces out with the bytes that text spells. Tab, line feed, carriage return and space are
// skipped wherever they stand. A character outside the alphabet and "=" empties out. A "=" is
// padding only in the last two positions of the last group; elsewhere it counts as "/".
OMBASE_EXPORT void Decode(const char* text, size_t length, std::vector<unsigned char>& out);
OMBASE_EXPORT void Decode(const char* text, size_t length, std::vector<char>& out);

} // namespace OmBase64
