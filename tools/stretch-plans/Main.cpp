// Measures the stretcher's transform plans at every frame size it uses and writes them, as FFTW's
// wisdom, into the source file that the stretcher takes them from:
//   tavorin-stretch-plans engine/stretch/KVStretchPlansStored.cpp
// Run it on an idle machine after FFTW changes; planning every size takes about a minute.
#include "engine/stretch/KVStretchPlans.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <source file to write>\n", argv[0]);
        return 2;
    }
    std::lock_guard<std::mutex> guard (KVStretchPlans::plannerMutex());
    fftwf_forget_wisdom(); // measured afresh, never from what is stored
    // A frame is the largest power of two within a tenth of a second: 22.05 to 192 kHz.
    for (int n = 2048; n <= 16384; n *= 2)
    {
        float* time = fftwf_alloc_real ((size_t)n);
        fftwf_complex* spectrum = fftwf_alloc_complex ((size_t)n / 2 + 1);
        fftwf_plan forward = nullptr, inverse = nullptr;
        KVSpectralEnvelope::Transforms envelope;
        KVStretchPlans::make (n, time, spectrum, FFTW_PATIENT, forward, inverse, envelope);
        for (fftwf_plan plan : { forward, inverse, envelope.half, envelope.halfInverse, envelope.quarterInverse })
            fftwf_destroy_plan (plan);
        fftwf_free (spectrum);
        fftwf_free (time);
        std::fprintf (stderr, "planned frame size %d\n", n);
    }
    char* wisdom = fftwf_export_wisdom_to_string();
    if (wisdom == nullptr)
        return 1;
    const std::string text = wisdom;
    fftwf_free (wisdom);

    const std::string path = argv[1], temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::trunc);
        out << "// Written by tavorin-stretch-plans: the stretcher's transform plans, measured once.\n"
               "#include \"engine/stretch/KVStretchPlans.h\"\n\n"
               "// clang-format off\n"
               "const char KVStretchPlans::storedPlans[] = R\"plans("
            << text << ")plans\";\n";
        if (!out.flush())
            return 1;
    }
    return std::rename (temporary.c_str(), path.c_str()) == 0 ? 0 : 1;
}
