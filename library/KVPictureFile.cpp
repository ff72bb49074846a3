/*
 * Turns PNG, JPEG or GIF bytes into a JUCE image. read loads a file under a size limit and passes
 * it to decode, which picks a decoder by the leading bytes. Each decoder checks the dimensions
 * with fits before allocating its pixel buffer, decodes into tightly packed 8-bit rows and lets
 * fromRows build the image. A failure reported by a library ends in an invalid image, after that
 * library's state has been released.
 */
#include "library/KVPictureFile.h"

#include "shared/KVRegularFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <limits>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <vector>

namespace KVPictureFile
{
namespace
{
    // The arguments are long long so that the product cannot overflow. Both limits matter: 8192 by
    // 8192 is exactly maxPixels and passes, while 16384 by 16384 keeps to maxSide but has four
    // times the area and is refused.
    bool fits (long long width, long long height)
    {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
    }

    /** An image from rows of `channels` bytes per pixel (R, G, B and, with 4, straight alpha). */
    juce::Image fromRows (const uint8_t* pixels, int width, int height, int channels)
    {
        const bool alpha = channels == 4;
        // The image is not cleared first, because the loops below write every pixel.
        juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            const auto* src = pixels + (size_t)y * (size_t)width * (size_t)channels;

            for (int x = 0; x < width; ++x, src += channels)
            {
                auto colour = juce::Colour (src[0], src[1], src[2], alpha ? src[3] : (uint8_t)255);
                // JUCE keeps ARGB pixels premultiplied; setPixelColour converts from the straight
                // alpha passed in.
                out.setPixelColour (x, y, colour);
            }
        }

        return image;
    }

    juce::Image decodePng (const void* data, size_t size)
    {
        png_image png;
        std::memset (&png, 0, sizeof (png));
        // libpng checks this field, so it is set after the memset and before the first call.
        png.version = PNG_IMAGE_VERSION;

        // The simplified reader keeps libpng's errors to itself: failure is a return value.
        if (!png_image_begin_read_from_memory (&png, data, size))
            return {};

        // Only the header has been read so far, so an oversized picture is refused before its
        // pixels are allocated. From here until the finishing call, leaving early means freeing
        // the reader's state.
        if (!fits (png.width, png.height))
        {
            png_image_free (&png);
            return {};
        }

        // Asking for RGBA makes libpng convert palette, grey and 16-bit pictures to one layout.
        // PNG_IMAGE_SIZE depends on the format, so this has to come before the allocation.
        png.format = PNG_FORMAT_RGBA;
        juce::HeapBlock<uint8_t> pixels (PNG_IMAGE_SIZE (png));

        // A row stride of 0 means rows without padding, which is the layout fromRows expects.
        if (!png_image_finish_read (&png, nullptr, pixels.get(), 0, nullptr))
        {
            png_image_free (&png);
            return {};
        }

        return fromRows (pixels.get(), (int)png.width, (int)png.height, 4);
    }

    // The manager must stay the first member: libjpeg hands back a pointer to it, and jpegFailed
    // casts that to the whole struct to reach the jump buffer.
    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    // libjpeg requires that its error exit does not return, so this jumps to the setjmp in
    // decodeJpegInto.
    [[noreturn]] void jpegFailed (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }

    // These replace the handlers that print to stderr. Warnings are ignored too, so data that
    // libjpeg can get past still yields a picture.
    void jpegQuiet (j_common_ptr) {}
    void jpegQuietLevel (j_common_ptr, int) {}

    /** Decodes into `pixels` (allocated here with malloc, RGB); false on any error. Holds nothing
        with a destructor: a libjpeg error jumps back to the setjmp below. */
    bool decodeJpegInto (const void* data, size_t size, uint8_t** pixels, int* width, int* height)
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        std::memset (&info, 0, sizeof (info));
        info.err = jpeg_std_error (&errors.manager);
        // The handlers are replaced after jpeg_std_error, which fills in the whole table with
        // defaults.
        errors.manager.error_exit = jpegFailed;
        errors.manager.output_message = jpegQuiet;
        errors.manager.emit_message = jpegQuietLevel;
        *pixels = nullptr;

        // This is set before the first libjpeg call that can fail. The struct was zeroed, so
        // destroying it is valid even if its creation failed. The buffer pointer lives in the
        // caller, not in a local changed after setjmp, so its value is still reliable after the
        // jump.
        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            std::free (*pixels);
            *pixels = nullptr;
            return false;
        }

        jpeg_create_decompress (&info);
        // The source reads straight from data, which must stay valid until decoding ends.
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long)size);

        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || !fits (info.image_width, info.image_height))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        // Reading the header sets the default output, so the choice is made after it and before
        // decompression starts. A colour space libjpeg cannot convert to RGB, such as CMYK, ends
        // in the error jump.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        // The buffer and fromRows both count on three bytes per pixel; the output size is checked
        // again because it is what the allocation uses.
        if (info.output_components != 3 || !fits (info.output_width, info.output_height))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        const auto stride = (size_t)info.output_width * 3;
        *pixels = static_cast<uint8_t*> (std::malloc (stride * info.output_height));

        if (*pixels == nullptr)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out
        // anew each time.
        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = *pixels + stride * info.output_scanline;
            jpeg_read_scanlines (&info, &row, 1);
        }

        jpeg_finish_decompress (&info);
        *width = (int)info.output_width;
        *height = (int)info.output_height;
        jpeg_destroy_decompress (&info);
        return true;
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        uint8_t* pixels = nullptr;
        int width = 0, height = 0;

        // The size check comes first, so the cast to unsigned long in decodeJpegInto loses
        // nothing.
        if (size > (size_t)std::numeric_limits<long>::max() || !decodeJpegInto (data, size, &pixels, &width, &height))
            return {};

        auto image = fromRows (pixels, width, height, 3);
        // The buffer came from malloc in decodeJpegInto, which leaves it to the caller on success;
        // fromRows has copied the pixels by now.
        std::free (pixels);
        return image;
    }

    struct GifSource
    {
        const uint8_t* data;
        size_t size, at;
    };

    int readGifBytes (GifFileType* gif, GifByteType* out, int count)
    {
        auto& source = *static_cast<GifSource*> (gif->UserData);
        // The position never passes the size, so the subtraction cannot wrap. Near the end fewer
        // bytes than asked for are returned, which giflib treats as a read error.
        const auto n = std::min ((size_t)std::max (count, 0), source.size - source.at);
        std::memcpy (out, source.data + source.at, n);
        source.at += n;
        return (int)n;
    }

    /** The first frame of a GIF, read record by record so that every size is checked before
        anything is allocated for it (giflib's whole-file reader allocates what the file claims). */
    juce::Image decodeGifFrame (GifFileType* gif)
    {
        // This value is -1 and matches no index, so without a control block no colour is
        // transparent.
        int transparent = NO_TRANSPARENT_COLOR;

        for (;;)
        {
            GifRecordType record;

            if (DGifGetRecordType (gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE)
                return {};

            if (record == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* block = nullptr;

                if (DGifGetExtension (gif, &code, &block) != GIF_OK)
                    return {};

                GraphicsControlBlock control;
                // The first byte of a block is its length, and a graphics control block has 4
                // bytes after it. If several come before the frame, the last valid one counts.
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4
                    && DGifExtensionToGCB (4, block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;

                // The remaining sub-blocks have to be read through, or the next record would be
                // looked for in the middle of this extension.
                while (block != nullptr)
                    if (DGifGetExtensionNext (gif, &block) != GIF_OK)
                        return {};

                continue;
            }

            if (record != IMAGE_DESC_RECORD_TYPE)
                continue;

            if (DGifGetImageDesc (gif) != GIF_OK)
                return {};

            const auto& desc = gif->Image;
            // A frame's own colour table takes precedence over the file's shared one.
            const auto* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;

            // The image gets the frame's size, not that of the GIF's logical screen, and the
            // frame's offset is not used.
            if (!fits (desc.Width, desc.Height) || colours == nullptr || colours->Colors == nullptr)
                return {};

            const int width = desc.Width, height = desc.Height;
            std::vector<GifByteType> indices ((size_t)width * (size_t)height);
            // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2,
            // then every 2nd from 1.
            static constexpr int firstRow[] = { 0, 4, 2, 1 }, rowStep[] = { 8, 8, 4, 2 };

            // Rows are decoded in file order but stored at their final place. An interlaced frame
            // 10 rows high arrives as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
            for (int pass = 0; pass < (desc.Interlace ? 4 : 1); ++pass)
                for (int y = desc.Interlace ? firstRow[pass] : 0; y < height; y += desc.Interlace ? rowStep[pass] : 1)
                    if (DGifGetLine (gif, indices.data() + (size_t)y * (size_t)width, width) != GIF_OK)
                        return {};

            // The vector starts zeroed, so pixels skipped below stay fully transparent.
            std::vector<uint8_t> rgba (indices.size() * 4);

            for (size_t i = 0; i < indices.size(); ++i)
            {
                const int index = indices[i];
                // An index beyond the colour table (a damaged file) reads as transparent.
                if (index == transparent || index >= colours->ColorCount)
                    continue;
                const auto& c = colours->Colors[index];
                rgba[i * 4] = c.Red, rgba[i * 4 + 1] = c.Green, rgba[i * 4 + 2] = c.Blue, rgba[i * 4 + 3] = 255;
            }

            return fromRows (rgba.data(), width, height, 4);
        }
    }

    juce::Image decodeGif (const void* data, size_t size)
    {
        GifSource source{ static_cast<const uint8_t*> (data), size, 0 };
        int error = 0;
        // DGifOpen reads the GIF header through the callback at once, so the source is complete
        // before this call, and it must outlive the handle.
        auto* gif = DGifOpen (&source, readGifBytes, &error);

        if (gif == nullptr)
            return {};

        auto image = decodeGifFrame (gif);
        DGifCloseFile (gif, &error);
        return image;
    }
} // namespace

juce::Image decode (const void* data, size_t size)
{
    // Eight bytes is the longest signature compared below, so none of the comparisons reads past
    // the data.
    if (data == nullptr || size < 8)
        return {};

    const auto* b = static_cast<const uint8_t*> (data);
    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    if (std::memcmp (b, pngSignature, sizeof (pngSignature)) == 0)
        return decodePng (data, size);

    if (b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        return decodeJpeg (data, size);

    if (std::memcmp (b, "GIF87a", 6) == 0 || std::memcmp (b, "GIF89a", 6) == 0)
        return decodeGif (data, size);

    return {};
}

juce::Image read (const juce::File& file)
{
    constexpr juce::int64 maxFileSize = 256 * 1024 * 1024;
    juce::MemoryBlock bytes;

    // Any status but ok, an oversized file included, ends here before a decoder sees the bytes.
    if (KVRegularFile::read (file, maxFileSize, bytes) != KVRegularFile::Status::ok)
        return {};

    return decode (bytes.getData(), bytes.getSize());
}
} // namespace KVPictureFile
