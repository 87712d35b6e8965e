#pragma once

// Files read and written as bytes (vo::File, in voFileBase.h), read-only views of whole
// files (vo::MemoryMappedFile, in voMemoryMappedFile.h) and UTF-8 text streams
// (vo::FileInputStream, vo::FileOutputStream, in voFileStream.h).

#include "voFileBase.h"
#include "voFileStream.h"
#include "voMemoryMappedFile.h"
