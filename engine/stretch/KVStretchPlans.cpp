#include "engine/stretch/KVStretchPlans.h"

namespace KVStretchPlans
{
namespace
{
    bool taken = false;
} // namespace

std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

unsigned prepare()
{
    // Taken again at every call (a short parse): another library sharing FFTW in the host's
    // process may have made the planner forget them. FFTW refuses wisdom from another version or
    // another set of vector units as a whole, so a partial import cannot happen.
    taken = fftwf_import_wisdom_from_string (storedPlans) != 0;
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
