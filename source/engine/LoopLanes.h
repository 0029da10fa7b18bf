#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fb
{

// The number types a string loop's per-sample step runs on, and the few operations whose
// form differs between them: ScalarLane for a string sounding alone, VectorLanes for up to
// four strings side by side, one in each lane of the processor's vector registers. Every
// operation of a lane does exactly what the scalar operation does, so a string sounds the
// same to the bit in either. Where a lane's memory is read or written, each lane has its
// own line and history.
//
// Both sets provide: the types Floats, Doubles, Ints, Uints and Mask (what a comparison of
// Floats gives, usable in `mask ? a : b`); count, the strings they carry; get() and set()
// of one lane; broadcast(), widen() and narrow() between the types; within(), isFinite(),
// all() and clampUnit() on values; readTaps(), leaving(), store() and addTo() on memory.
// (The conversions hand their result back through a reference: four doubles returned by
// value would take a calling convention of their own where the target has no AVX.)

struct ScalarLane
{
    static constexpr int count = 1;

    using Floats = float;
    using Doubles = double;
    using Ints = std::int32_t;
    using Uints = std::uint32_t;
    using Mask = bool;

    template <typename T> static T get (T value, int) { return value; }
    template <typename T, typename U> static void set (T& value, int, U x) { value = x; }

    static Floats broadcast (float x) { return x; }
    static void widen (Floats x, Doubles& to) { to = static_cast<double> (x); }
    static void widen (Uints x, Doubles& to) { to = static_cast<double> (x); }
    static void narrow (const Doubles& x, Floats& to) { to = static_cast<float> (x); }

    // |x| < limit
    static Mask within (Floats x, float limit) { return std::abs (x) < limit; }
    static Mask isFinite (Floats x) { return std::isfinite (x); }
    static bool all (Mask m) { return m; }
    static Floats clampUnit (Floats x) { return std::clamp (x, 0.0f, 1.0f); }

    // The four taps of the 4-point interpolator around sample `at` of the line.
    static void readTaps (float* const* line, Ints mask, Ints at, Floats& u, Floats& v, Floats& w, Floats& z)
    {
        const float* const data = line[0];
        u = data[(at - 1) & mask];
        v = data[at & mask];
        w = data[(at + 1) & mask];
        z = data[(at + 2) & mask];
    }

    static Floats leaving (float* const* history, Ints at) { return history[0][at]; }

    static void store (float* const* line, float* const* history, Ints at, Floats fed, Floats value)
    {
        history[0][at] = value;
        line[0][at] = fed;
    }

    static void addTo (float& output, Floats heard) { output += heard; }
};

// The strings that run side by side in one set of vector registers.
constexpr int vectorLanes = 4;

// Lanes beyond `lanesUsed` hold zeros, which keep them at zero and finite, and touch no
// memory.
template <int lanesUsed>
struct VectorLanes
{
    static constexpr int count = lanesUsed;
    static constexpr int width = vectorLanes;
    static_assert (count >= 1 && count <= width);

    using Floats = float __attribute__ ((vector_size (16)));
    using Doubles = double __attribute__ ((vector_size (32)));
    using Ints = std::int32_t __attribute__ ((vector_size (16)));
    using Uints = std::uint32_t __attribute__ ((vector_size (16)));
    using Mask = Ints;

    template <typename T> static auto get (const T& value, int k) { return value[k]; }
    template <typename T, typename U> static void set (T& value, int k, U x) { value[k] = x; }

    static Floats broadcast (float x) { return Floats {} + x; }
    static void widen (Floats x, Doubles& to) { to = __builtin_convertvector (x, Doubles); }
    static void narrow (const Doubles& x, Floats& to) { to = __builtin_convertvector (x, Floats); }

    // Through the signed conversion, which every target has: the top bit flipped, then
    // 2³¹ added back.
    static void widen (Uints x, Doubles& to) { to = __builtin_convertvector ((Ints) (x ^ 0x80000000u), Doubles) + 2147483648.0; }

    static Mask within (Floats x, float limit) { return (x < limit) & (x > -limit); }
    static Mask isFinite (Floats x) { return (x - x) == 0.0f; }

    static bool all (Mask m) { return ! any (~m); }

    // A branch, not a select, for the rare lane out of range: a select would put the
    // clamp on the path from one sample to the next.
    static Floats clampUnit (Floats x)
    {
        if (any ((x < 0.0f) | (1.0f < x)))
        {
            x = x < 0.0f ? Floats {} : x;
            x = 1.0f < x ? Floats {} + 1.0f : x;
        }
        return x;
    }

    // The taps of every lane, one vector per tap: each lane's four in one load where they
    // lie in a row, else each wrapped on its own, then turned from rows into columns.
    static void readTaps (float* const* line, Ints mask, Ints at, Floats& u, Floats& v, Floats& w, Floats& z)
    {
        Floats rows[width] {};
        for (int k = 0; k < count; ++k)
            rows[k] = tapsOf (line[k], mask[k], at[k]);
        const Floats lo01 = __builtin_shufflevector (rows[0], rows[1], 0, 4, 1, 5);
        const Floats hi01 = __builtin_shufflevector (rows[0], rows[1], 2, 6, 3, 7);
        const Floats lo23 = __builtin_shufflevector (rows[2], rows[3], 0, 4, 1, 5);
        const Floats hi23 = __builtin_shufflevector (rows[2], rows[3], 2, 6, 3, 7);
        u = __builtin_shufflevector (lo01, lo23, 0, 1, 4, 5);
        v = __builtin_shufflevector (lo01, lo23, 2, 3, 6, 7);
        w = __builtin_shufflevector (hi01, hi23, 0, 1, 4, 5);
        z = __builtin_shufflevector (hi01, hi23, 2, 3, 6, 7);
    }

    static Floats leaving (float* const* history, Ints at)
    {
        float old[width] {};
        for (int k = 0; k < count; ++k)
            old[k] = history[k][at[k]];
        return Floats { old[0], old[1], old[2], old[3] };
    }

    static void store (float* const* line, float* const* history, Ints at, Floats fed, Floats value)
    {
        for (int k = 0; k < count; ++k)
        {
            history[k][at[k]] = value[k];
            line[k][at[k]] = fed[k];
        }
    }

    // The lanes are added in their order.
    static void addTo (float& output, Floats heard)
    {
        for (int k = 0; k < count; ++k)
            output += heard[k];
    }

private:
    static bool any (Mask m)
    {
        std::uint64_t halves[2];
        std::memcpy (halves, &m, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }

    static Floats tapsOf (const float* data, int mask, int at)
    {
        Floats taps;
        if (static_cast<unsigned> (at - 1) <= static_cast<unsigned> (mask - 3))
            std::memcpy (&taps, data + at - 1, sizeof taps);
        else
            taps = Floats { data[(at - 1) & mask], data[at & mask], data[(at + 1) & mask], data[(at + 2) & mask] };
        return taps;
    }
};

} // namespace fb
