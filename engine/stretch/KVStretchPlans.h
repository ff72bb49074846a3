#pragma once

#include "engine/stretch/KVSpectralEnvelope.h"

#include <fftw3.h>
#include <mutex>

/**
    The stretcher's transform plans, and where they come from.

    FFTW_ESTIMATE picks the same plan in every process, which keeps the output reproducible, but its
    inverse real transforms run a third slower than measured plans. Measuring in the plug-in would
    pick a different plan per process (and so a different output) and cost seconds at load. So the
    plans were measured once, with the installed FFTW, and are stored here as FFTW's wisdom: with
    them taken, planning finds the same measured plan in every process. Where they do not apply (a
    different FFTW build or other vector units) the import is refused and FFTW_ESTIMATE's own choice
    stands, reproducible as before. `tavorin-stretch-plans` measures and writes them again.
*/
namespace KVStretchPlans
{
/** Any thread. FFTW's planner is not thread-safe (executing plans is): every plan of the stretcher
    is made and destroyed holding this. */
std::mutex& plannerMutex();

/** Holding plannerMutex(). Takes the stored plans into the planner; returns the planning flags. */
unsigned prepare();

/** Holding plannerMutex(), after prepare(). Whether the stored plans were taken in this process. */
bool storedPlansTaken();

/** Holding plannerMutex(). Plans every transform of frame size n over the caller's fftwf_malloc'd
    buffers (`time`: n floats, `spectrum`: n/2 + 1 bins), with `flags`. A plan is null only where
    `flags` holds FFTW_WISDOM_ONLY and no stored plan fits. */
void make (int n, float* time, fftwf_complex* spectrum, unsigned flags, fftwf_plan& forward, fftwf_plan& inverse,
           KVSpectralEnvelope::Transforms& envelope);

/** The stored plans, FFTW's wisdom text; written by `tavorin-stretch-plans`. */
extern const char storedPlans[];
} // namespace KVStretchPlans
