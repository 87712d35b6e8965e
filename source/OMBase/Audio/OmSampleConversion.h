#pragma once

#include <cstddef>
#include <cstdint>

// Sample-format conversions shared by the audio-file readers and the WAV writer.
//
// Every function works on `count` interleaved samples. Source bytes are read with
// unaligned loads, so the buffers need no particular alignment. "swapped" means the
// bytes are stored most significant first (a "RIFX" file); 24-bit samples are three
// bytes, least significant first unless swapped.
//
// The functions may use vector instructions; each gives exactly the same result as its
// scalar counterpart in OmSampleConversion::Scalar, which states the definition.
namespace OmSampleConversion
{
// The vector instructions the conversions use: the widest the processor offers, chosen when
// first needed. Each narrower unit, and the scalar definitions, give the same results.
enum class VectorUnit
{
    None = 0,  // the scalar definitions only
    Sse2 = 1,  // every x86-64 processor
    Ssse3 = 2, // byte shuffles (24-bit samples)
    Avx2 = 3,  // eight lanes
};
VectorUnit GetVectorUnit();
// Uses at most `unit` from now on, or the widest the processor offers when that is narrower;
// returns the unit in use. Lets the tests compare every unit with the scalar definitions.
VectorUnit LimitVectorUnit(VectorUnit unit);

// Reading: stored samples to 32-bit float.
void Int8UnsignedToFloat(const uint8_t* src, float* dst, size_t count);          // (x - 128) / 128
void Int16ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped);   // x / 2^15
void Int24ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped);   // x / 2^23
void Int32ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped);   // x / 2^31
void Float32ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped); // copy
// Stored samples of `bits` width to float, by the functions above: 16 and 24 bits as integers,
// 32 bits as IEEE floats when isFloat is set and as integers otherwise. False for any other
// width, with nothing written.
bool StoredToFloat(const uint8_t* src, float* dst, size_t count, uint32_t bits, bool isFloat, bool swapped);

// Reading: stored samples to 16-bit integers.
void Int16ToInt16(const uint8_t* src, int16_t* dst, size_t count, bool swapped); // copy
void Int24ToInt16(const uint8_t* src, int16_t* dst, size_t count, bool swapped); // top two bytes
void Int32ToInt16(const uint8_t* src, int16_t* dst, size_t count, bool swapped); // top two bytes
void Float32ToInt16Clamped(const uint8_t* src, int16_t* dst, size_t count,
                           bool swapped); // clamp(x,-1,1)*32767

// Writing: 32-bit float to stored samples. Products are in single precision, limited to
// the integer range and truncated toward zero. A NaN becomes 0.
void FloatToInt16(const float* src, uint8_t* dst, size_t count, bool swapped);      // x * 32767
void FloatToInt24(const float* src, uint8_t* dst, size_t count, bool swapped);      // x * 8388607
void FloatToFloat32(const float* src, uint8_t* dst, size_t count, bool swapped);    // copy
void Int16ToStored16(const int16_t* src, uint8_t* dst, size_t count, bool swapped); // copy

// The definitions, one sample at a time. The vector paths above are tested against these.
namespace Scalar
{
void Int8UnsignedToFloat(const uint8_t* src, float* dst, size_t count);
void Int16ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped);
void Int24ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped);
void Int32ToFloat(const uint8_t* src, float* dst, size_t count, bool swapped);
void Float32ToInt16Clamped(const uint8_t* src, int16_t* dst, size_t count, bool swapped);
void FloatToInt16(const float* src, uint8_t* dst, size_t count, bool swapped);
void FloatToInt24(const float* src, uint8_t* dst, size_t count, bool swapped);
} // namespace Scalar
} // namespace OmSampleConversion
