#pragma once

#include "control/export/KVExportManager.h"
#include "control/export/KVOfflineProcessor.h"

/** Test-only reach into the export: the render in flight, to watch its thread. Message thread. */
struct KVExportManagerTestAccess
{
    static KVExportManager::OfflineProcessor* render (KVExportManager& m) { return m.render.get(); }
};
