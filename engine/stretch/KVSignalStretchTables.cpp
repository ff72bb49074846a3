// The tables every stretcher of one frame size reads alike, made once per frame size and shared.
#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

std::shared_ptr<const KVSignalStretch::Tables> KVSignalStretch::Tables::share (int frameSize)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const Tables>> made;
    std::lock_guard<std::mutex> guard (mutex);
    if (auto kept = made[frameSize].lock())
        return kept;

    constexpr double twoPi = 2.0 * M_PI;
    const int hop = frameSize / 4;
    auto t = std::make_shared<Tables>();
    auto& window = t->window;
    auto& gate = t->gate;
    auto& offsetGains = t->offsetGains;
    window.resize ((size_t)frameSize);
    gate.resize ((size_t)frameSize);
    for (int i = 0; i < frameSize; ++i)
    {
        const double s = std::sin (M_PI * i / frameSize);
        window[(size_t)i] = (float)(s * s);
        // The synthesis side opens a hop into the frame: zero over the first hop, then a
        // raised-cosine rise over half a hop (a longer rise weighs the frames after a hit less
        // and lets the hit's neighbours sag).
        const double rise = std::clamp ((double)(i - hop) / (0.5 * hop), 0.0, 1.0);
        gate[(size_t)i] = (float)(0.5 - 0.5 * std::cos (M_PI * rise));
    }
    // What an uncut frame adds per output frame, in the float operations the frame would do.
    const float scale = 1.0f / (float)frameSize;
    t->normWeight.resize ((size_t)frameSize);
    t->gateScaled.resize ((size_t)frameSize);
    for (int i = 0; i < frameSize; ++i)
    {
        t->normWeight[(size_t)i] = (window[(size_t)i] * window[(size_t)i]) * gate[(size_t)i];
        t->gateScaled[(size_t)i] = gate[(size_t)i] * scale;
    }
    // The cut windows' edges, each factor as the cut once computed it per frame.
    t->cutFall.resize ((size_t)cutTaper);
    for (int m = 0; m < cutTaper; ++m)
        t->cutFall[(size_t)m] = (float)(0.5 + 0.5 * std::cos (M_PI * (double)m / cutTaper));
    t->cutRise.resize ((size_t)cutPostTaper);
    for (int m = 0; m < cutPostTaper; ++m)
        t->cutRise[(size_t)m] = (float)(0.5 - 0.5 * std::cos (M_PI * (double)m / cutPostTaper));
    t->twiddles.resize ((size_t)(2 * (frameSize / 8 + 1)));
    KVSpectralEnvelope::makeTwiddles (reinterpret_cast<fftwf_complex*> (t->twiddles.data()), frameSize);

    // Level of a sine whose frames carry it `d` bins off the frequency its phases advance by, after
    // the squared-window overlap-add (RMS over a hop): the frames' phases agree only at their centres.
    offsetGains.resize ((size_t)offsetSteps + 1);
    // The four frames over each output frame of a hop, their weights and the weights' sum; each
    // frame's phase e^(i 2 pi d (u - N/2) / N) advances by a fixed turn per output frame and is
    // kept by rotation in real arithmetic (evaluated anew, this was most of a configure at 192 kHz).
    constexpr int overlap = 4;
    std::vector<double> weight ((size_t)frameSize), inverseSquare ((size_t)hop);
    for (int u = 0; u < frameSize; ++u)
        weight[(size_t)u] = (double)window[(size_t)u] * window[(size_t)u] * gate[(size_t)u];
    for (int n = 0; n < hop; ++n)
    {
        double sum = 0.0;
        for (int f = 0; f < overlap; ++f)
            sum += weight[(size_t)(n + f * hop)];
        inverseSquare[(size_t)n] = 1.0 / (sum * sum);
    }
    for (int step = 0; step <= offsetSteps; ++step)
    {
        const double d = 0.5 * step / offsetSteps;
        double re[overlap], im[overlap];
        for (int f = 0; f < overlap; ++f)
        {
            const double angle = twoPi * d * (f * hop - frameSize / 2) / frameSize;
            re[f] = std::cos (angle);
            im[f] = std::sin (angle);
        }
        const double turnRe = std::cos (twoPi * d / frameSize), turnIm = std::sin (twoPi * d / frameSize);
        double sum = 0.0;
        for (int n = 0; n < hop; ++n)
        {
            double zRe = 0.0, zIm = 0.0;
            for (int f = 0; f < overlap; ++f)
            {
                const double w = weight[(size_t)(n + f * hop)];
                zRe += w * re[f];
                zIm += w * im[f];
                const double r = re[f] * turnRe - im[f] * turnIm;
                im[f] = re[f] * turnIm + im[f] * turnRe;
                re[f] = r;
            }
            sum += (zRe * zRe + zIm * zIm) * inverseSquare[(size_t)n];
        }
        offsetGains[(size_t)step] = (float)(1.0 / std::sqrt (sum / hop));
    }
    made[frameSize] = t;
    return t;
}
