#pragma once

// A fuzz harness's own libxml2 calls must be as quiet as the library's: libxml2's default handlers
// print every parser error on standard error, which fills a fuzzer's log at thousands of lines a
// second. QuietXml() gives the calling thread handlers that drop everything; the library's own
// calls still collect their errors through the handlers they install while they run.

#include <libxml/xmlerror.h>

namespace fuzzquiet
{
inline void DropGeneric(void*, const char*, ...) {}
#if LIBXML_VERSION >= 21200
inline void DropStructured(void*, const xmlError*) {}
#else
inline void DropStructured(void*, xmlErrorPtr) {}
#endif

inline void QuietXml()
{
    xmlSetGenericErrorFunc(nullptr, DropGeneric);
    xmlSetStructuredErrorFunc(nullptr, DropStructured);
}
} // namespace fuzzquiet
