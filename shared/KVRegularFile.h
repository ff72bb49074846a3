#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

/**
    The one way the plug-in opens a file a user may have put in its folders: only a regular file
    (directly or through symbolic links) is ever read. A FIFO would block the opening thread until
    some writer appears, and a device never ends (/dev/zero) or lies about its size (0 for all of
    them): neither is opened by any reader, and no read goes past the limit it is given.

    The path is checked before it is opened, so a device is never opened at all; the opening
    itself does not wait (O_NONBLOCK) and is checked again on the open descriptor, so a path
    swapped for a FIFO in between is refused as well and never blocks.
*/
namespace KVRegularFile
{
/** Why a file was read or not. */
enum class Status : uint8_t
{
    ok,
    missing,    ///< no such file (nor a dangling link's target)
    notRegular, ///< a FIFO, device, socket or folder: never read
    tooLarge,   ///< holds more than the limit: never read past limit + 1 bytes
    unreadable  ///< not allowed, or an I/O error
};

/** Any thread (file I/O). The whole file into `bytes`, when it is a regular file of at most
    `maxBytes` bytes. At most maxBytes + 1 bytes are read, however large the file claims to be or
    grows while it is read; `bytes` is emptied on anything but ok. */
Status read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

/** Any thread (file I/O). A stream over the file when it is a regular file, else null with the
    reason in `status` (when given). The stream reads from one thread at a time. */
std::unique_ptr<juce::InputStream> open (const juce::File& file, Status* status = nullptr);
} // namespace KVRegularFile
