// Compiled by the image key tests only, with TAVORIN_PROBE_KEY set: a key of the image folder
// builds, any other key must stop the build.

#include "gui/common/KVImageKey.h"

constexpr KVImageKey probe (TAVORIN_PROBE_KEY);
static_assert (probe.name() == TAVORIN_PROBE_KEY);
