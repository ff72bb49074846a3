// The tables every stretcher of one frame size reads alike, made once per frame size and shared.
#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace
{
constexpr double twoPi = 2.0 * M_PI;

/** What a transposing frame of `frameSize` adds to the output per output frame, the product of
    its analysis and synthesis windows: zero over the frame's first hop, so that hop of output never
    waits for the frame's work. A transposed partial's frames each carry it up to half a bin off
    the frequency its phases advance by, so the frames' phases agree only near their centres, and
    the overlap-add wobbles in pitch at the hop rate by as much as this weight's spectrum holds
    around the multiples of the hop rate (4, 8, ... bins, +- half a bin). The squared window cut
    to zero over the first hop holds a lot there (sidebands up to -28 dBc, a 2 Hz rms wobble at
    440 Hz). Three boxes of about a hop convolved put their spectral zeros at 4 bins / 1.09,
    4 / 1.05 and 4 / 0.86 and at the multiples of those: every sideband stays below -62 dBc, in
    the three hops left. The last eighth of a hop is faded out, so that the synthesis window
    (this over the analysis window) ends smoothly. Scaled so that four frames add up to 1.5 on
    average, as squared windows do. */
std::vector<double> toneWeight (int frameSize)
{
    const int hop = frameSize / 4;
    std::vector<double> shape{ 1.0 };
    for (double box : { 1.09, 1.05, 0.86 })
    {
        const auto length = (size_t)std::lround (box * hop);
        std::vector<double> wider (shape.size() + length - 1);
        double run = 0.0; // the sum of `shape` over the box ending at i
        for (size_t i = 0; i < wider.size(); ++i)
        {
            if (i < shape.size())
                run += shape[i];
            if (i >= length && i - length < shape.size())
                run -= shape[i - length];
            wider[i] = run;
        }
        shape = std::move (wider);
    }
    std::vector<double> weight ((size_t)frameSize);
    const int start = frameSize - (int)shape.size(), fade = hop / 8;
    double sum = 0.0;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        const int fromEnd = (int)(shape.size() - 1 - i);
        const double taper = fromEnd < fade ? 0.5 - 0.5 * std::cos (M_PI * fromEnd / fade) : 1.0;
        weight[(size_t)start + i] = shape[i] * taper;
        sum += weight[(size_t)start + i];
    }
    for (auto& w : weight)
        w *= 1.5 * hop / sum;
    return weight;
}

/** Level of a sine whose frames carry it `d` bins off the frequency its phases advance by, after
    the overlap-add of frames of weight `window`^2 * `gate` (RMS over a hop), for d in steps of
    1/(2 `steps`) bin: the frames' phases agree only at their centres. */
std::vector<float> offsetGainsFor (const std::vector<float>& window, const std::vector<float>& gate, int steps)
{
    const int frameSize = (int)window.size(), hop = frameSize / 4;
    std::vector<float> gains ((size_t)steps + 1);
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
    for (int step = 0; step <= steps; ++step)
    {
        const double d = 0.5 * step / steps;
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
        gains[(size_t)step] = (float)(1.0 / std::sqrt (sum / hop));
    }
    return gains;
}
} // namespace

std::shared_ptr<const KVSignalStretch::Tables> KVSignalStretch::Tables::share (int frameSize)
{
    static std::mutex mutex;
    static std::map<int, std::weak_ptr<const Tables>> made;
    std::lock_guard<std::mutex> guard (mutex);
    if (auto kept = made[frameSize].lock())
        return kept;

    const int hop = frameSize / 4;
    auto t = std::make_shared<Tables>();
    auto& window = t->window;
    auto& gate = t->gate;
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
    const auto tone = toneWeight (frameSize);
    t->toneGate.resize ((size_t)frameSize);
    for (int i = 0; i < frameSize; ++i)
    {
        const double s = std::sin (M_PI * i / frameSize);
        t->toneGate[(size_t)i] = tone[(size_t)i] > 0.0 ? (float)(tone[(size_t)i] / (s * s * s * s)) : 0.0f;
    }
    // What an uncut frame adds per output frame, in the float operations the frame would do.
    const float scale = 1.0f / (float)frameSize;
    for (auto [g, weight, scaled] : { std::tuple (&gate, &t->normWeight, &t->gateScaled),
                                      std::tuple (&t->toneGate, &t->toneNormWeight, &t->toneGateScaled) })
    {
        weight->resize ((size_t)frameSize);
        scaled->resize ((size_t)frameSize);
        for (int i = 0; i < frameSize; ++i)
        {
            (*weight)[(size_t)i] = (window[(size_t)i] * window[(size_t)i]) * (*g)[(size_t)i];
            (*scaled)[(size_t)i] = (*g)[(size_t)i] * scale;
        }
    }
    const auto centroid = [frameSize] (const std::vector<float>& weight)
    {
        double sum = 0.0, moment = 0.0;
        for (int i = 0; i < frameSize; ++i)
        {
            sum += weight[(size_t)i];
            moment += (double)weight[(size_t)i] * i;
        }
        return moment / sum;
    };
    t->normWeightSums.assign ((size_t)frameSize + 1, 0.0);
    t->normWeightMoments.assign ((size_t)frameSize + 1, 0.0);
    for (int i = 0; i < frameSize; ++i)
    {
        const double v = t->normWeight[(size_t)i];
        t->normWeightSums[(size_t)i + 1] = t->normWeightSums[(size_t)i] + v;
        t->normWeightMoments[(size_t)i + 1] = t->normWeightMoments[(size_t)i] + v * i;
    }
    t->toneCentre = centroid (t->toneNormWeight);
    t->toneLag = t->toneCentre - centroid (t->normWeight);
    // The cut windows' edges, each factor as the cut once computed it per frame.
    t->cutFall.resize ((size_t)cutPreTaper);
    for (int m = 0; m < cutPreTaper; ++m)
        t->cutFall[(size_t)m] = (float)(0.5 + 0.5 * std::cos (M_PI * (double)m / cutPreTaper));
    t->cutRise.resize ((size_t)cutPostTaper);
    for (int m = 0; m < cutPostTaper; ++m)
        t->cutRise[(size_t)m] = (float)(0.5 - 0.5 * std::cos (M_PI * (double)m / cutPostTaper));
    // A raised cosine squared, from 0 at the cut's foot.
    t->joinWeights.resize ((size_t)joinSpan);
    for (int m = 0; m < joinSpan; ++m)
    {
        const double r = 0.5 - 0.5 * std::cos (M_PI * (double)m / joinSpan);
        t->joinWeights[(size_t)m] = (float)(r * r);
    }
    t->twiddles.resize ((size_t)(2 * (frameSize / 8 + 1)));
    KVSpectralEnvelope::makeTwiddles (reinterpret_cast<fftwf_complex*> (t->twiddles.data()), frameSize);

    t->offsetGains = offsetGainsFor (window, gate, offsetSteps);
    t->toneOffsetGains = offsetGainsFor (window, t->toneGate, offsetSteps);
    made[frameSize] = t;
    return t;
}
