#include "engine/stretch/KVStretchPlans.h"

#include <gtest/gtest.h>

// The stored plans must fit the very transforms the stretcher plans at every frame size it uses:
// a plan that no longer fits (a buffer laid out differently, another transform) would silently
// fall back to the slower estimated one. They are taken again after the planner forgot them, as
// another library sharing FFTW in a host's process may make it do.
TEST (KVStretchPlans, StoredPlansFitEveryTransform)
{
    std::lock_guard<std::mutex> guard (KVStretchPlans::plannerMutex());
    fftwf_forget_wisdom();
    KVStretchPlans::prepare();
    if (!KVStretchPlans::storedPlansTaken())
        GTEST_SKIP() << "the stored plans were measured with another FFTW build or other vector units";
    for (int n : { 2048, 4096, 8192, 16384 })
    {
        float* time = fftwf_alloc_real ((size_t)n);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t)n / 2 + 1);
        fftwf_plan forward = nullptr, inverse = nullptr;
        KVSpectralEnvelope::Transforms envelope;
        KVStretchPlans::make (n, time, spectrum, FFTW_ESTIMATE | FFTW_WISDOM_ONLY, forward, inverse, envelope);
        const fftwf_plan plans[] = { forward, inverse, envelope.half, envelope.halfInverse, envelope.quarterInverse };
        for (size_t i = 0; i < std::size (plans); ++i)
        {
            EXPECT_NE (plans[i], nullptr) << "frame size " << n << ", transform " << i;
            if (plans[i] != nullptr)
                fftwf_destroy_plan (plans[i]);
        }
        fftwf_free (spectrum);
        fftwf_free (time);
    }
}
