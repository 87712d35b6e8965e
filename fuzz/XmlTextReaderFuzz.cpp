// Drives the navigation operations of XmlTextReaderLite over arbitrary bytes. The first byte gives
// the length of an operation program taken from the following bytes; the rest is the XML text.

#include "XmlTextReaderLite.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The program length is the first byte modulo 32, so 0 to 31 bytes, and it is clamped to the
    // bytes that follow it. For example, a first byte of 37 asks for 5, but with only 4 bytes in
    // all the program takes the remaining 3 and the text is empty.
    size_t programLength = data[0] % 32;
    if (programLength > size - 1)
        programLength = size - 1;
    const uint8_t* program = data + 1;
    const std::string text(reinterpret_cast<const char*>(data + 1 + programLength), size - 1 - programLength);
    static const uint8_t kJustRead = 0;
    // A zero length would make step % programLength divide by zero, so an empty program becomes a
    // single plain Read repeated.
    if (programLength == 0)
    {
        program = &kJustRead;
        programLength = 1;
    }

    // The reader is released through Destroy at the end, not through delete.
    XmlTextReaderLite* reader = new XmlTextReaderLite(CString(text), XmlTextReaderLite::Memory);
    // Every operation moves forward or reports the end, so the document's length bounds the walk;
    // the budget guards against an operation that would not move.
    const size_t budget = 4 * text.size() + 64;
    CString out;
    size_t sink = 0;
    // The budget is 4 * 10 + 64 = 104 steps for a 10-byte text.
    for (size_t step = 0; step < budget; ++step)
    {
        bool more = true;
        // The program is replayed cyclically, each byte choosing one of 14 operations; a byte
        // value of 13 falls to the default, which reads twice.
        switch (program[step % programLength] % 14)
        {
        case 0:
            more = reader->Read();
            break;
        case 1:
            reader->MoveToContent();
            more = reader->Read();
            break;
        case 2:
            sink += reader->ReadElementString("a").size();
            more = reader->Read();
            break;
        case 3:
            more = reader->Skip();
            break;
        case 4:
            more = reader->ReadInnerXml(out);
            break;
        case 5:
            more = reader->ReadOuterXml(out) == 1;
            break;
        case 6:
            sink += reader->GetAttribute("a").size();
            more = reader->Read();
            break;
        case 7:
        {
            CString value;
            sink += reader->GetAttribute("x:y", value) ? value.size() : 0;
            more = reader->Read();
            break;
        }
        case 8:
            reader->ReadString(out);
            more = reader->Read();
            break;
        case 9:
            sink += reader->GetName().size() + reader->GetValue().size();
            sink += static_cast<size_t>(reader->GetNodeType() + reader->IsEmptyElement());
            more = reader->Read();
            break;
        case 10:
            sink += static_cast<size_t>(reader->GetLineNumber() + reader->GetLinePosition());
            more = reader->Read();
            break;
        case 11:
            reader->MoveToContent();
            sink += reader->ReadElementString("").size();
            // This case never calls Read itself, so it only counts as finished once the reader
            // reports the end.
            more = !reader->IsEOF();
            break;
        case 12:
            sink += reader->GetAttribute("").size();
            more = reader->Skip();
            break;
        default:
            more = reader->Read() && reader->Read();
            break;
        }
        // A false result alone does not stop the walk; the loop ends early only when the reader is
        // also at the end.
        if (!more && reader->IsEOF())
            break;
    }
    reader->Destroy();
    // The result depends on sink, so every length the accessors return feeds into it; it is 1 only
    // if sink reaches SIZE_MAX.
    return sink == SIZE_MAX ? 1 : 0;
}
