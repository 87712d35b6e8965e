#pragma once

// OMBASE_EXPORT marks what the shared library exports: its classes (class OMBASE_EXPORT X),
// free functions and variables. The library is built with hidden visibility, so everything
// else stays inside it. OMBASE_BUILDING_LIBRARY is defined only while the library's own
// sources are compiled.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(OMBASE_STATIC)
#define OMBASE_EXPORT
#elif defined(OMBASE_BUILDING_LIBRARY)
#define OMBASE_EXPORT __declspec(dllexport)
#else
#define OMBASE_EXPORT __declspec(dllimport)
#endif
#else
#define OMBASE_EXPORT __attribute__((visibility("default")))
#endif

// The printf flavour of format checks. With mingw-w64 the C++ library uses the C library's
// standard printf (not the system one), so formats are checked as GNU ones.
#if defined(__MINGW32__)
#define OMBASE_PRINTF_FORMAT gnu_printf
#else
#define OMBASE_PRINTF_FORMAT printf
#endif
