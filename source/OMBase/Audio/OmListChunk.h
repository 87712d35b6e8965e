#pragma once

#include "OMBaseExport.h"

#include "CStdStr.h"
#include "OmFormatChunkBase.h"

#include <vector>

// The label list: a "LIST" chunk of type "adtl" with one "labl" sub-chunk per
// label. Other sub-chunks of the list are not retained.
class OMBASE_EXPORT OmListChunk : public OmFormatChunkBase
{
public:
    // One label. The text block comes from malloc, belongs to the chunk and
    // always ends with a NUL counted in `size`.
    struct LABEL
    {
        uint32_t cueId; // identifier of the cue point the label names
        uint32_t size;  // bytes of text, the terminating NUL included
        char* text;     // the text in the system's 8-bit encoding
    };

    OmListChunk();
    ~OmListChunk() override;

    bool Init(const vo::File& file, OmFormatChunkBase* parent) override;
    void Reset() override;
    uint32_t GetChunkID() override;
    ErrorCode WriteToFile(const vo::File& file, bool swap) override;
    // Appends a label for cue point `cueId`; `text` is UTF-8.
    virtual ErrorCode AddLabel(uint32_t cueId, CString text);

    // Removes every label of `cueId`: Success when at least one was removed, else Error.
    ErrorCode RemoveLabel(uint32_t cueId);
    // The labels in file order, then those added; valid until the chunk changes or is reset.
    const std::vector<LABEL>& GetLabels() const { return m_Labels; }

protected:
    bool IsValidChunk(const RIFFHEADER& header, uint32_t position) override;

private:
    void FreeLabels();

    std::vector<LABEL> m_Labels;
};
