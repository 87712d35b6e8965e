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
