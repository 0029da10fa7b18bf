#pragma once

#include <array>

namespace fb
{

// Decides which of the pitch tracker's estimates to believe. A pitch is accepted once
// three good estimates in a row (clear, from a signal that is not silent) lie within
// about 40 cents of each other; the accepted pitch is their median. A new attack asks
// for three fresh estimates before a voice may start.
class PitchAcceptor
{
public:
    // Estimates less clear than this are not believed,
    static constexpr float minClarity = 0.75f;
    // unless they read the root of a chord, whose strings' partials never quite coincide:
    // then this clear will do, if three in a row lie within about 10 cents.
    static constexpr float chordClarity = 0.6f;

    // Forgets every estimate and the accepted pitch.
    void reset();

    // A new attack: the pitch must be accepted anew.
    void restart()
    {
        accepted = false;
        count = 0;
    }

    // One estimate of the tracker (0 Hz: none), with its clarity, while the input's fast
    // mean square is `meanSquare`; `chordRoot` if a string plays the note it reads.
    void take (float hz, float clarity, float meanSquare, bool chordRoot = false);

    // A pitch was accepted since the latest attack.
    bool hasPitch() const { return accepted && pitchHz > 0.0f; }

    // The latest accepted pitch, Hz; 0 before any.
    float acceptedHz() const { return pitchHz; }

    // The latest three good estimates agree, so the newest may be followed.
    bool steady() const { return count >= 3 && agree; }

private:
    std::array<float, 3> history {};
    std::array<bool, 3> blurred {}; // the estimate was only as clear as a chord
    int count = 0;       // good estimates in a row
    bool agree = false;  // the last three good estimates lie within 40 cents
    bool accepted = false;
    float pitchHz = 0.0f;
};

} // namespace fb
