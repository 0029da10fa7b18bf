#pragma once

#include "Engine.h"
#include "HistoryPoint.h"
#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The plug-in: fifteen parameters, ten factory programs, the saved state, the audio
// callback around the feedback engine, and the telemetry that the editor reads.
//
// Threads: the audio thread runs prepareToPlay/processBlock and is the only writer of
// the telemetry; the editor reads it lock-free (a single-producer single-consumer
// queue for the history, relaxed 32-bit atomics for the scalars). Parameters are the
// framework's atomic floats, read through cached raw-value pointers once per block.
class GlutwerkProcessor : public juce::AudioProcessor
{
public:
    static constexpr int numParameters = static_cast<int> (parameters::count);
    static const std::array<const char*, numParameters> parameterIds;

    GlutwerkProcessor();
    ~GlutwerkProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Restores a saved state as setStateInformation does, and tells whether the block
    // was one: a block that is refused leaves every value as it was.
    bool restoreState (const void* data, int sizeInBytes);

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static juce::String noteName (int midiNote);

    juce::AudioProcessorValueTreeState apvts;

    // Telemetry: written by the audio thread only.
    juce::AbstractFifo historyFifo { 1024 };
    std::array<HistoryPoint, 1024> historyPoints {};
    std::atomic<float> stringPitchHz { 0.0f };
    std::atomic<float> feedbackPitchHz { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int> engineState { 0 };
    std::atomic<int> harmonicNumber { 0 };

    // For benchmarks and tests that drive the engine directly, on the audio thread.
    fb::Engine& getEngine() noexcept { return engine; }

    // The standalone application's "Guitar on input 1": the engine hears the first input
    // alone, at its full level, and both outputs carry it as the dry signal. Off (the two
    // inputs averaged, each output with its own input) unless the application sets it;
    // hosts never do. Safe to call while audio runs; it takes effect on the next block.
    void setGuitarOnFirstInput (bool firstInputOnly) noexcept;

private:
    // The inputs whose signal the engine hears: their average, or one of them alone.
    enum class HeardInputs { both, first, second };

    fb::Settings snapshotSettings() const;
    HeardInputs heardInputs (const juce::AudioBuffer<float>& buffer) const;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length, const fb::Settings& settings,
                       HeardInputs heard, bool firstInputOnly, float& blockPeak);
    void historyStep (int chunkLength);
    void publishRecord();
    void publishScalars (float blockPeak);
    // A parameter's value as the processor uses it: within its range, and the default
    // for a value that is not a number, whatever a host has sent.
    float rawValue (int index) const;

    fb::Engine engine;
    juce::HeapBlock<float> monoInput;
    juce::HeapBlock<float> feedbackBuffer;
    int maxBlockSize = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain;

    int historyCountdown = 0;
    int historyPeriod = 960;
    float inputPeak = 0.0f;
    float feedbackPeak = 0.0f;

    std::atomic<bool> guitarOnFirstInput { false };

    // Hosts may set the program from one thread while the editor reads it on another.
    std::atomic<std::int32_t> currentProgram { 0 };

    std::array<std::atomic<float>*, numParameters> rawValues {};

    struct Bounds
    {
        float min, max, fallback;
    };
    std::array<Bounds, numParameters> bounds {};

    // Serialises saving and restoring, which hosts may call from different threads. The
    // restored tree is kept as the outline of the next save: the order of its elements
    // and whatever it holds that is not a parameter. Never touched by the audio thread.
    juce::CriticalSection stateLock;
    juce::ValueTree restoredLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlutwerkProcessor)
};
