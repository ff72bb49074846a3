#pragma once

#include "core/KVEditorModel.h"
#include "library/KVPresetManager.h"

/** What the library page's new-pack form keeps in the door: the image waiting for the pack it
    makes. Message thread. */
struct KVEditorModel::PackForm
{
    KVPresetManager::PendingImage image;
};
