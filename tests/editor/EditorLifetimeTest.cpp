#include "EditorTestAccess.h"
#include "GlutwerkProcessor.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 256;

// Plays plucks on the audio thread until stopped, as a host keeps doing while its
// user opens and closes the editor.
class AudioThread
{
public:
    explicit AudioThread (GlutwerkProcessor& p) : processor (p)
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (long sample = 0; ! stop; sample += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = static_cast<double> ((sample + i) % 96000) / 48000.0; // a new pluck every 2 s
                const auto value = static_cast<float> (0.5 * std::exp (-2.0 * t) * std::sin (2.0 * 3.14159265 * 110.0 * t));
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            processor.processBlock (buffer, midi);
        }
    }

    GlutwerkProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void openUseAndClose (GlutwerkProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<GlutwerkEditor*> (editor.get()), nullptr);
    auto& glutwerkEditor = static_cast<GlutwerkEditor&> (*editor);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    EditorTestAccess::display (glutwerkEditor).tick();
    EditorTestAccess::meter (glutwerkEditor).tick();
    const auto picture = editor->createComponentSnapshot ({ 0, 0, 550, 340 });
    EXPECT_TRUE (picture.isValid());

    editor.reset();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
} // namespace

TEST (EditorLifetime, OpensAndClosesAHundredTimesWhileAudioRunsWithoutLeaking)
{
    GlutwerkProcessor processor;
    AudioThread audio (processor);

    // The first editors fill the framework's caches of typefaces and glyphs.
    for (int i = 0; i < 5; ++i)
        openUseAndClose (processor);

    const auto before = heapInUse();
    for (int i = 0; i < 100; ++i)
        openUseAndClose (processor);
    const auto after = heapInUse();

    // One editor with its components takes far more than 10 kB, so a hundred leaked
    // editors could not hide under this bound.
    EXPECT_LT (after, before + 1'000'000) << "heap grew from " << before << " to " << after;
}
