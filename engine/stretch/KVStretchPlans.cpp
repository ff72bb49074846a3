#include "engine/stretch/KVStretchPlans.h"

namespace KVStretchPlans
{
namespace
{
    bool taken = false;
    bool prepared = false;
} // namespace

std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

unsigned prepare()
{
    // FFTW refuses wisdom from another version or another set of vector units as a whole, so a
    // partial import cannot happen.
    if (!prepared)
        taken = fftwf_import_wisdom_from_string (storedPlans) != 0;
    prepared = true;
    return FFTW_ESTIMATE;
}

bool storedPlansTaken()
{
    return taken;
}

void make (int n, float* time, fftwf_complex* spectrum, unsigned flags, fftwf_plan& forward, fftwf_plan& inverse,
           KVSpectralEnvelope::Transforms& envelope)
{
    forward = fftwf_plan_dft_r2c_1d (n, time, spectrum, flags);
    inverse = fftwf_plan_dft_c2r_1d (n, spectrum, time, flags);
    KVSpectralEnvelope::plan (envelope, n, time, spectrum, flags);
}
} // namespace KVStretchPlans
