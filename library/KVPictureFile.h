#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/**
    The one gate between picture bytes from outside (a picture chosen for a pack, the pack images
    kept in the image cache) and an image. JUCE's PNG and JPEG loaders, built against the system's
    libpng and libjpeg as Debian ships them, return from those libraries' fatal-error callbacks
    instead of jumping out: a damaged PNG then longjmps into a dead stack frame and a damaged JPEG
    is decoded on after the library gave up, so one broken picture crashes the host. JUCE's own GIF
    decoder writes past its tables on a damaged GIF. Here PNG, JPEG and GIF are decoded with the
    libraries directly (libpng's simplified reader, libjpeg with an error exit that jumps, giflib
    record by record: the first frame); anything else, and any picture larger than the limits
    below, is refused.
*/
namespace KVPictureFile
{
/** Longest side and largest area accepted (a larger picture is refused, not scaled). */
inline constexpr int maxSide = 16384;
inline constexpr long long maxPixels = 64ll * 1024 * 1024;

/** The picture the bytes hold (PNG, JPEG or GIF, told by their signature), or an invalid image.
    Any thread. */
juce::Image decode (const void* data, size_t size);

/** The picture a file holds, by decode; an invalid image for a missing, unreadable or larger
    than 256 MB file. Any thread (file I/O). */
juce::Image read (const juce::File& file);
} // namespace KVPictureFile
