/*
 * Does the slow part of taking a picture, decoding, scaling and writing it, on a pool thread, then
 * passes the file's name and the scaled image to a closure that gets the library to work on. The
 * destination is held by weak references and looked at only in that closure. An empty name is the
 * one sign of failure, whether reading or writing went wrong. A job told to stop delivers nothing.
 */
#include "library/CreatePackImageJob.h"

#include "library/KVLibraryModel.h"
#include "library/KVPictureFile.h"
#include "library/KVPresetNames.h"

#include <mutex>

namespace
{
// Picking a free name and creating the file is one step across all jobs of the process, so two
// pictures of one name never end in one file.
std::mutex namingLock;
} // namespace

// The two flags record what was given at the start, since a weak reference that has become null
// looks the same as one that was never set. The folder and box size are copied so that runJob()
// need not read them from the library.
KVPresetManager::CreatePackImageJob::CreatePackImageJob (KVPresetManager& owner, Pack* destinationPack,
                                                         PendingImage* destinationPending, juce::File picture,
                                                         juce::Image given)
    : juce::ThreadPoolJob ("create-pack-image"), library (&owner), pack (destinationPack), pending (destinationPending),
      forPack (destinationPack != nullptr),
      hasDestination (destinationPack != nullptr || destinationPending != nullptr), file (std::move (picture)),
      image (std::move (given)), imageCacheFolder (owner.imageCacheFolder), box (owner.packImageSize)
{
}

juce::Rectangle<int> KVPresetManager::CreatePackImageJob::fittedSize (int width, int height, float box)
{
    // The tighter side decides: 400 x 200 in a box of 100 scales by 0.25 to 100 x 50. Smaller
    // pictures are enlarged by the same rule. Both sides must be above zero, which the caller
    // ensures by checking that the picture is valid.
    const auto scale = std::min (box / (float)height, box / (float)width);
    return { std::max (1, (int)((float)width * scale)), std::max (1, (int)((float)height * scale)) };
}

juce::String KVPresetManager::CreatePackImageJob::writeImage (const juce::Image& image, const juce::File& picture,
                                                              const juce::File& folder)
{
    const auto stem = KVPresetNames::toFileName (picture.getFileNameWithoutExtension(), "img");
    juce::File target;

    {
        const std::lock_guard<std::mutex> lock (namingLock);
        target = folder.getChildFile (stem + ".png");

        if (target.exists())
            target = folder.getNonexistentChildFile (stem, ".png", true);

        // The empty file holds the name, so another job finds it taken once the lock is released
        // and the slow encoding can run outside the lock.
        if (!target.create())
            return {};
    }

    // Written beside the reserved name and renamed over it once complete.
    bool written = false;
    {
        juce::TemporaryFile temporary (target);
        {
            // The inner scope closes the stream before the rename, as an open file may not be
            // replaceable on some platforms.
            juce::FileOutputStream out (temporary.getFile(), 0x8000);
            juce::PNGImageFormat png;
            written = out.openedOk() && png.writeImageToStream (image, out);
            // Buffered bytes must reach the disk before the status is asked, or a late write
            // error, such as a full disk, would go unnoticed.
            out.flush();
            written = written && out.getStatus().wasOk();
        }
        written = written && temporary.overwriteTargetFileWithTemporary();
    }

    if (!written)
    {
        // Removes the empty file that held the name.
        target.deleteFile();
        return {};
    }

    return target.getFileNameWithoutExtension();
}

juce::ThreadPoolJob::JobStatus KVPresetManager::CreatePackImageJob::runJob()
{
    // Never JUCE's loaders on a chosen file: a damaged picture would crash them (KVPictureFile).
    auto picture = image.isValid() ? image : KVPictureFile::read (file);
    juce::String name;

    if (picture.isValid() && !shouldExit())
    {
        const auto size = fittedSize (picture.getWidth(), picture.getHeight(), box);

        // A picture that already fits is kept as it is, sparing it a resampling pass.
        if (size.getWidth() != picture.getWidth() || size.getHeight() != picture.getHeight())
            picture = picture.rescaled (size.getWidth(), size.getHeight(), juce::Graphics::mediumResamplingQuality);

        name = writeImage (picture, file, imageCacheFolder);
    }

    if (shouldExit())
        return jobHasFinished;

    // Packs and editors are made and removed on the message thread: only there is it known
    // whether the destination still exists.
    deliver (library,
             [destinationPack = pack, destinationPending = pending, toPack = forPack, anyDestination = hasDestination,
              name, picture] (KVPresetManager& owner)
             {
                 // A destination that was given but has since been removed ends the delivery
                 // quietly, without even the failure message. A job started without one carries
                 // on.
                 const auto gone =
                     toPack ? destinationPack.get() == nullptr : anyDestination && destinationPending.get() == nullptr;
                 if (gone)
                     return;

                 if (name.isEmpty())
                 {
                     owner.model.libraryPopups().addPopupMessage (KVPopupType::imageLoadFailed, {}, {}, nullptr);
                     return;
                 }

                 // Stays -1 for a pending image or no destination, and listeners are then told -1.
                 KVPackIndex index = -1;

                 if (auto* p = destinationPack.get())
                 {
                     p->imageName = name;
                     p->image = picture;
                     // The position is looked up now because packs may have been added or removed
                     // while the job ran.
                     for (size_t i = 0; i < owner.packs.size(); ++i)
                         if (owner.packs[i].get() == p)
                             index = (KVPackIndex)i;
                 }
                 else if (auto* slot = destinationPending.get())
                 {
                     slot->name = name;
                     slot->image = picture;
                 }

                 // Called after the destination holds the new name and image, so a listener that
                 // reads them back sees the new ones.
                 owner.listeners.call ([index] (Listener& l) { l.packImageUpdated (index); });

                 // Only a pack found in the list leads to a save; a pending image is not yet part
                 // of one.
                 if (index >= 0)
                     owner.saveContent();
             });

    return jobHasFinished;
}
