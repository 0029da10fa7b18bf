// What the editor costs while it is open at its design size: one of its 30 frames a
// second, from the telemetry the processor published since the last frame to the pixels
// a window repaints.

#include "EditorSnapshot.h"
#include "GlutwerkProcessor.h"
#include "PluckedString.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 480;
constexpr int framesPerSecond = 30;
constexpr double secondsPerFrame = 1.0 / framesPerSecond;

// One history record as the processor published it, with the scalars published with it.
struct Telemetry
{
    HistoryPoint record;
    float stringPitchHz, feedbackPitchHz, outputPeak;
    int harmonicNumber, engineState;
};

// Everything the processor publishes while it plays 16 s of input: a low E struck every
// 4 s (`playing`), or silence, as with the guitar's volume down (`quiet`).
std::vector<Telemetry> recordTelemetry (bool playing)
{
    GlutwerkProcessor processor;
    processor.setPlayConfigDetails (2, 2, fs, block);
    processor.prepareToPlay (fs, block);
    PluckedString string (fs);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<Telemetry> published;

    for (int start = 0; start < static_cast<int> (16.0 * fs); start += block)
    {
        if (playing && start % static_cast<int> (4.0 * fs) == 0)
            string.pluck (82.41, 0.5f);
        for (int i = 0; i < block; ++i)
        {
            const auto sample = playing ? string.next() : 0.0f;
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);

        const auto scope = processor.historyFifo.read (processor.historyFifo.getNumReady());
        scope.forEach ([&] (int index) {
            published.push_back ({ processor.historyPoints[static_cast<size_t> (index)], processor.stringPitchHz.load(),
                                   processor.feedbackPitchHz.load(), processor.outputPeak.load(),
                                   processor.harmonicNumber.load(), processor.engineState.load() });
        });
    }
    return published;
}

// Collects the areas the editor asks its window to repaint, in window coordinates.
struct DirtyAreas : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return areas.add ({ 0, 0, 1 << 16, 1 << 16 }), false; }
    bool invalidate (const juce::Rectangle<int>& area) override { return areas.add (area), false; }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
};

// The telemetry is replayed in a loop, at the pace at which it was published: 50 records
// per second against 30 frames. Each frame publishes what is due, lets the display and
// the meter take it in, and paints the areas they asked to repaint into the kind of
// image the window system's peer paints into, as the window would.
void editorFrame (benchmark::State& state)
{
    const auto telemetry = recordTelemetry (state.range (0) != 0);
    GlutwerkProcessor processor;
    EditorSnapshot snapshot (processor);
    auto& editor = snapshot.getEditor();
    editor.setSize (GlutwerkEditor::designWidth, GlutwerkEditor::designHeight);
    editor.setVisible (true); // as in a window: an invisible component repaints nothing
    auto* dirty = new DirtyAreas();
    editor.setCachedComponentImage (dirty);

    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    const auto paintDirtyAreas = [&] {
        if (dirty->areas.isEmpty())
            return;
        juce::Graphics g (window);
        g.reduceClipRegion (dirty->areas);
        editor.paintEntireComponent (g, true);
        dirty->areas.clear();
    };

    dirty->areas.add (editor.getLocalBounds()); // the window's first paint
    paintDirtyAreas();

    const auto recordsPerSecond = 50.0;
    double due = 0.0;
    size_t next = 0;
    double paintedPixels = 0.0;
    const auto started = threadCpuSeconds();
    for (auto _ : state)
    {
        for (due += recordsPerSecond * secondsPerFrame; due >= 1.0; due -= 1.0)
        {
            const auto& t = telemetry[next];
            next = (next + 1) % telemetry.size();
            const auto scope = processor.historyFifo.write (1);
            if (scope.blockSize1 > 0)
                processor.historyPoints[static_cast<size_t> (scope.startIndex1)] = t.record;
            processor.stringPitchHz.store (t.stringPitchHz);
            processor.feedbackPitchHz.store (t.feedbackPitchHz);
            processor.outputPeak.store (t.outputPeak);
            processor.harmonicNumber.store (t.harmonicNumber);
            processor.engineState.store (t.engineState);
        }
        snapshot.pollTelemetry();
        for (const auto& area : dirty->areas)
        {
            const auto visible = area.getIntersection (editor.getLocalBounds());
            paintedPixels += visible.getWidth() * static_cast<double> (visible.getHeight());
        }
        paintDirtyAreas();
    }

    const auto frames = static_cast<double> (state.iterations());
    state.counters["percentOfCore"] = 100.0 * (threadCpuSeconds() - started) / (frames * secondsPerFrame);
    state.counters["pixelsPerFrame"] = paintedPixels / frames;
    editor.setCachedComponentImage (nullptr);
}
BENCHMARK (editorFrame)->Arg (1)->Arg (0)->ArgName ("playing")->Unit (benchmark::kMicrosecond);

} // namespace
