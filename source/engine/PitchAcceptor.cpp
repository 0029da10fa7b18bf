/*
 * Keeps the last three good estimates in a small ring and, whenever their spread is narrow enough,
 * publishes their median as the accepted pitch.
 */
#include "PitchAcceptor.h"

#include <algorithm>

namespace fb
{

namespace
{
constexpr float minMeanSquare = 1e-7f;
constexpr float agreement = 1.0234f;      // about 40 cents between the highest and the lowest
constexpr float chordAgreement = 1.0058f; // about 10 cents
} // namespace

void PitchAcceptor::reset()
{
    *this = PitchAcceptor {};
}

void PitchAcceptor::take (float hz, float clarity, float meanSquare, bool chordRoot)
{
    const bool asChord = chordRoot && clarity >= chordClarity;
    if (hz <= 0.0f || (clarity < minClarity && ! asChord) || meanSquare <= minMeanSquare)
    {
        // The accepted pitch survives a bad estimate; only the run starts over.
        count = 0;
        agree = false;
        return;
    }
    history[static_cast<size_t> (count % 3)] = hz;
    blurred[static_cast<size_t> (count % 3)] = clarity < minClarity;
    ++count;
    if (count < 3)
        return;
    const float hi = std::max ({ history[0], history[1], history[2] });
    const float lo = std::min ({ history[0], history[1], history[2] });
    const bool anyBlurred = blurred[0] || blurred[1] || blurred[2];
    // One blurred estimate tightens the limit for all three: 100, 101 and 102 Hz (ratio 1.02) pass
    // only if none is.
    agree = hi / lo <= (anyBlurred ? chordAgreement : agreement);
    if (agree)
    {
        // Sum less both extremes leaves the median.
        pitchHz = history[0] + history[1] + history[2] - hi - lo;
        accepted = true;
    }
}

} // namespace fb
