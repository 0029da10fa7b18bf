// Renders the editor offscreen into a PNG, after the processor has played two plucked
// notes, so that the history display and the output meter show real telemetry.
//
//   glutwerk-snapshot OUTPUT.png [WIDTH HEIGHT]     (default 1100 x 680)

#include "EditorSnapshot.h"
#include "GlutwerkProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr int samplesPerTick = 1600; // the display and the meter tick 30 times per second
constexpr double lengthSeconds = 8.0; // the display's whole history

// The open A string, then the open low E string struck again while the feedback still
// sounds; the picture ends with the second note's feedback in full swing.
struct Note
{
    double start, pitchHz;
};
constexpr Note notes[] = { { 0.3, 110.0 }, { 4.4, 82.41 } };

// A plucked string as a sum of harmonics, the higher ones dying away faster.
float pluck (double t, double pitchHz)
{
    double sum = 0.0;
    for (int k = 1; k <= 8; ++k)
        sum += std::exp (-t * (1.0 + 0.9 * k)) * std::sin (juce::MathConstants<double>::twoPi * k * pitchHz * t) / k;
    return static_cast<float> (0.35 * std::min (1.0, t / 0.002) * sum);
}

// A new pluck ends the note before it, as on a real string.
float guitar (double t)
{
    float sample = 0.0f;
    for (const auto& note : notes)
        if (t >= note.start)
            sample = pluck (t - note.start, note.pitchHz);
    return sample;
}

void playNote (GlutwerkProcessor& processor, EditorSnapshot& snapshot)
{
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto totalSamples = static_cast<int> (lengthSeconds * sampleRate);

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = guitar ((start + i) / sampleRate);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);

        if ((start + blockSize) % samplesPerTick < blockSize)
            snapshot.pollTelemetry();
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2 && argc != 4)
    {
        std::cerr << "usage: glutwerk-snapshot OUTPUT.png [WIDTH HEIGHT]\n";
        return 2;
    }

    const auto width = argc == 4 ? std::atoi (argv[2]) : 1100;
    const auto height = argc == 4 ? std::atoi (argv[3]) : 680;
    if (width <= 0 || height <= 0)
    {
        std::cerr << "glutwerk-snapshot: width and height must be positive\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    GlutwerkProcessor processor;
    EditorSnapshot snapshot (processor);
    playNote (processor, snapshot);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! writePng (snapshot.render (width, height), file))
    {
        std::cerr << "glutwerk-snapshot: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
