#pragma once

#include "shared/KVGlobal.h"

/** What the file systems we write to store in one file name. */
namespace KVFileNames
{
/** Longest file name (NAME_MAX), in UTF-8 bytes. */
inline constexpr int maxBytes = 255;

/** Any thread. Longest preset name in UTF-8 bytes: its file name, extension included, must fit. */
inline int maxPresetNameBytes()
{
    return maxBytes - (int)KVGlobal::presetFileExtension.getNumBytesAsUTF8();
}
} // namespace KVFileNames
