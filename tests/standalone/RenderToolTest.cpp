#include "DemoPhrase.h"
#include "TemporaryFolder.h"
#include "TestSignals.h"
#include "ToolRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

// glutwerk-render as a user runs it: a separate process, judged by its exit code, its
// messages and the files it leaves.
namespace
{
struct WavSpec
{
    int channels;
    double sampleRate;
    int bits;
    bool isFloat;
};

// A sine per channel (440 Hz left, 660 Hz right), so that swapped or mixed channels show.
juce::AudioBuffer<float> testTone (int channels, double sampleRate, double seconds)
{
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (seconds * sampleRate));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * static_cast<float> (std::sin (6.283185307179586 * (440.0 + 220.0 * c) * i / sampleRate)));
    return buffer;
}

bool writeWav (const juce::File& file, const WavSpec& layout, const juce::AudioBuffer<float>& audio)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::StringPairArray metadata;
    if (layout.isFloat != (layout.bits == 32))
        return false; // the framework writes 32 bits as float only
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), layout.sampleRate, static_cast<unsigned> (layout.channels), layout.bits, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A plain WAV header announcing `dataBytes` of samples, integer (format 1) unless
// told otherwise.
juce::MemoryBlock wavHeader (int channels, double sampleRate, int bits, juce::uint32 dataBytes, int format = 1)
{
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt (static_cast<int> (36 + dataBytes));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (static_cast<short> (format));
    wav.writeShort (static_cast<short> (channels));
    wav.writeInt (static_cast<int> (sampleRate));
    wav.writeInt (static_cast<int> (sampleRate) * channels * bits / 8);
    wav.writeShort (static_cast<short> (channels * bits / 8));
    wav.writeShort (static_cast<short> (bits));
    wav.write ("data", 4);
    wav.writeInt (static_cast<int> (dataBytes));
    return wav.getMemoryBlock();
}

// A WAV file with 32-bit integer samples, which the framework's writer does not make:
// the header is written here.
bool writeInt32Wav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryOutputStream data;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            data.writeInt (juce::roundToInt (audio.getSample (c, i) * 2147483647.0));

    juce::MemoryOutputStream wav;
    wav << wavHeader (audio.getNumChannels(), sampleRate, 32, static_cast<juce::uint32> (data.getDataSize())) << data;
    return file.replaceWithData (wav.getData(), wav.getDataSize());
}

// Wraps state text as the plug-in stores it: "VC2!", length, text, zero byte.
juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryOutputStream block;
    block.write ("VC2!", 4);
    block.writeInt (static_cast<int> (text.size()));
    block.write (text.data(), text.size());
    block.writeByte (0);
    return block.getMemoryBlock();
}

struct ReadWav
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

std::optional<ReadWav> readWav (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return std::nullopt;
    ReadWav result;
    result.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = static_cast<int> (reader->bitsPerSample);
    result.isFloat = reader->usesFloatingPointData;
    return result;
}

std::vector<float> channel (const juce::AudioBuffer<float>& audio, int c)
{
    return { audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples() };
}

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTemporaryFolder ("glutwerk-render");
        ASSERT_TRUE (folder.isDirectory());
        logs = test::makeTemporaryFolder ("glutwerk-render-logs"); // outside the folder the tests list
        ASSERT_TRUE (logs.isDirectory());
        ASSERT_TRUE (writeWav (file ("in.wav"), { 2, 48000.0, 24, false }, testTone (2, 48000.0, 0.5)));
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        logs.deleteRecursively();
    }

    pid_t start (const juce::StringArray& arguments) const { return startTool (GLUTWERK_RENDER, arguments, logs); }

    // Runs the renderer as on a disk that is full after `bytes` of any one file: the
    // system refuses to let a file of the process grow beyond its file-size limit, as a
    // full disk refuses (with "File too large" for "No space left on device"). The signal
    // that would end the process for it is ignored here, and an ignored signal stays
    // ignored in the process the test starts.
    ToolRun runRendererOnAFullDisk (rlim_t bytes, const juce::StringArray& arguments) const
    {
        rlimit unlimited {};
        getrlimit (RLIMIT_FSIZE, &unlimited);
        const auto handler = std::signal (SIGXFSZ, SIG_IGN);
        const rlimit limited { bytes, unlimited.rlim_max };
        setrlimit (RLIMIT_FSIZE, &limited);
        const auto pid = start (arguments);
        setrlimit (RLIMIT_FSIZE, &unlimited);
        std::signal (SIGXFSZ, handler);

        const auto exitCode = waitForExit (pid);
        const auto out = logs.getChildFile ("stdout").loadFileAsString();
        const auto err = logs.getChildFile ("stderr").loadFileAsString();
        return { exitCode, out + err, out, err };
    }
    ToolRun runRenderer (const juce::StringArray& arguments) const { return runTool (GLUTWERK_RENDER, arguments, logs); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    juce::StringArray filesInFolder() const { return test::fileNamesIn (folder); }

    juce::File folder;
    juce::File logs;
};
} // namespace

TEST_F (RenderToolTest, RefusesBadInputWithOneLineAndLeavesNoOutput)
{
    ASSERT_TRUE (file ("notes.txt").replaceWithText ("these are not samples"));
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    ASSERT_TRUE (writeWav (file ("three.wav"), { 3, 48000.0, 16, false }, testTone (3, 48000.0, 0.1)));
    ASSERT_TRUE (writeWav (file ("slow.wav"), { 1, 7000.0, 16, false }, testTone (1, 7000.0, 0.1)));
    ASSERT_TRUE (writeWav (file ("fast.wav"), { 1, 400000.0, 16, false }, testTone (1, 400000.0, 0.1)));
    ASSERT_TRUE (writeWav (file ("eight.wav"), { 1, 48000.0, 8, false }, testTone (1, 48000.0, 0.1)));
    ASSERT_TRUE (file ("state.bin").replaceWithText ("VC2! but not really"));
    // Six hours of 16-bit stereo, 8.3 GB as 32-bit float: silence in a sparse file,
    // which takes no room on the disk.
    const auto huge = wavHeader (2, 48000.0, 16, 4147200000u);
    ASSERT_TRUE (file ("huge.wav").replaceWithData (huge.getData(), huge.getSize()));
    std::filesystem::resize_file (path ("huge.wav").toStdString(), huge.getSize() + 4147200000u);
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));
    const auto withData = [] (juce::MemoryBlock header, size_t bytes) {
        header.append (std::vector<char> (bytes, 0).data(), bytes);
        return header;
    };
    const auto writeBlock = [this] (const char* name, const juce::MemoryBlock& data) {
        return file (name).replaceWithData (data.getData(), data.getSize());
    };
    ASSERT_TRUE (writeBlock ("double.wav", withData (wavHeader (1, 48000.0, 64, 8000, 3), 8000)));
    ASSERT_TRUE (writeBlock ("rate0.wav", withData (wavHeader (1, 0.0, 16, 2000), 2000)));
    ASSERT_TRUE (writeBlock ("adpcm.wav", withData (wavHeader (1, 48000.0, 4, 2000, 2), 2000)));
    ASSERT_TRUE (writeBlock ("empty.wav", wavHeader (1, 48000.0, 16, 96000)));
    // A chunk before the samples that claims 2 GB: no reader finds the samples behind it.
    auto junk = wavHeader (1, 48000.0, 16, 2000);
    junk.removeSection (36, 8);
    junk.append ("JUNK\0\0\0\x80" "data\xd0\x07\0\0", 16);
    ASSERT_TRUE (writeBlock ("junk.wav", withData (junk, 2000)));
    ASSERT_EQ (mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_EQ (mkfifo (path ("pipe.state").toRawUTF8(), 0644), 0);
    ASSERT_TRUE (writeBlock ("repeated.state", stateBlock ("<GLUTWERK><PARAM id=\"tone\" id=\"tone\" value=\"5\"/></GLUTWERK>")));
    ASSERT_TRUE (writeBlock ("utf8.state", stateBlock ("<GLUTWERK><PARAM id=\"tone\" value=\"5\xc0\xbc\"/></GLUTWERK>")));
    const auto before = filesInFolder();

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };
    const auto in = path ("in.wav"), out = path ("out.wav");
    const Case cases[] = {
        { { path ("missing.wav"), out }, "input file not found" },
        { { path ("folder.wav"), out }, "cannot read input file" },
        { { path ("notes.txt"), out }, "input is not a WAV file" },
        { { path ("three.wav"), out }, "input has 3 channels" },
        { { path ("slow.wav"), out }, "input sample rate 7000 Hz is outside 8000 to 384000 Hz" },
        { { path ("fast.wav"), out }, "input sample rate 400000 Hz is outside 8000 to 384000 Hz" },
        { { path ("eight.wav"), out }, "input has 8-bit integer samples" },
        { { "--preset", "Lauter Krach", in, out }, "unknown preset 'Lauter Krach'" },
        { { "--preset", "10", in, out }, "unknown preset '10'" },
        { { "--set", "volume=3", in, out }, "unknown parameter 'volume'" },
        { { "--set", "onset=fast", in, out }, "value for 'onset' is not a number: 'fast'" },
        { { "--set", "onset=", in, out }, "value for 'onset' is not a number" },
        { { "--set", "onset", in, out }, "--set expects ID=VALUE" },
        { { "--set", "onset=nan", in, out }, "value for 'onset' is not a number: 'nan'" },
        { { "--set", "onset=Oktave", in, out }, "value for 'onset' is not a number: 'Oktave'" },
        { { "--set", "harmonic=Quinte", in, out }, "unknown choice 'Quinte' for 'harmonic'; choose one of: 0 Automatisch, 1 Grundton" },
        { { "--block", "0", in, out }, "block size must be a whole number from 1 to 65536" },
        { { "--block", "65537", in, out }, "block size must be a whole number from 1 to 65536" },
        { { "--block", "12.5", in, out }, "block size must be a whole number from 1 to 65536" },
        { { "--tail", "-1", in, out }, "tail must be a number of seconds from 0 to 600" },
        { { "--tail", "1e14", in, out }, "tail must be a number of seconds from 0 to 600" },
        { { "--tail", "1e20", in, out }, "tail must be a number of seconds from 0 to 600" },
        { { path ("huge.wav"), out }, "the output would take 8.3 GB, more than the 4 GB a WAV file holds" },
        { { "--bits", "16", in, out }, "--bits must be 24 or 32" },
        { { "--state", path ("state.bin"), in, out }, "not a Glutwerk state file" },
        { { "--state", path ("nothing.bin"), in, out }, "cannot read state file" },
        { { "--state", path ("pipe.state"), in, out }, "state file is not a regular file" },
        { { "--state", path ("repeated.state"), in, out }, "not a Glutwerk state file, or a damaged one" },
        { { "--state", path ("utf8.state"), in, out }, "not a Glutwerk state file, or a damaged one" },
        { { path ("pipe.wav"), out }, "input is not a regular file (a pipe or device is not read" },
        { { path ("double.wav"), out }, "input has 64-bit float samples; supported are 16, 24 and 32-bit integer and 32-bit float" },
        { { path ("rate0.wav"), out }, "input sample rate 0 Hz is outside 8000 to 384000 Hz" },
        { { path ("adpcm.wav"), out }, "input holds compressed or unknown audio (WAV format 2)" },
        { { path ("empty.wav"), out }, "input holds no audio" },
        { { path ("junk.wav"), out }, "input holds no audio" },
        { { "--loud", in, out }, "unknown option '--loud'" },
        { { in }, "expected an input and an output file" },
        { { in, path ("no/such/folder/out.wav") }, "cannot write output, no such folder" },
        { { in, path ("folder.wav") }, "output is a folder" },
        { { "--force", in, in }, "input and output are the same file" },
        { { "--force", in, path ("link.wav") }, "input and output are the same file" },
        { { "--snapshot", path ("no/such/folder/editor.png"), in, out }, "cannot write snapshot, no such folder" },
        { { "--snapshot", "/proc/glutwerk-editor.png", in, out }, "cannot write snapshot file: /proc/glutwerk-editor.png" },
        { { "--snapshot", path ("folder.wav"), in, out }, "snapshot file is a folder" },
        { { "--force", "--snapshot", in, in, out }, "snapshot file is the input or the output" },
        { { "--snapshot", path ("notes.txt"), in, out }, "snapshot file exists (use --force to replace it)" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRenderer (c.arguments);
        const auto context = c.arguments.joinIntoString (" ") + "\n" + run.output;
        EXPECT_EQ (run.exitCode, 2) << context;
        EXPECT_TRUE (run.output.contains (c.message)) << context;
        EXPECT_TRUE (run.output.startsWith ("glutwerk-render: error: ")) << context;
        EXPECT_EQ (filesInFolder(), before) << context;
    }
}

TEST_F (RenderToolTest, ReplacesAnExistingOutputOnlyWithForce)
{
    ASSERT_TRUE (file ("out.wav").replaceWithText ("keep me"));

    const auto refused = runRenderer ({ path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_TRUE (refused.output.contains ("output file exists (use --force to replace it)")) << refused.output;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "keep me");

    const auto forced = runRenderer ({ "--force", "--tail", "0", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (forced.exitCode, 0) << forced.output;
    EXPECT_TRUE (readWav (file ("out.wav")).has_value());
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "in.wav", "out.wav" }));
}

TEST_F (RenderToolTest, KeepsChannelsRateAndSignalOfEveryInputFormat)
{
    struct Case
    {
        WavSpec input;
        const char* bitsOption; // nullptr: the default, 32-bit float
    };
    const Case cases[] = {
        { { 1, 44100.0, 16, false }, nullptr },
        { { 2, 48000.0, 24, false }, nullptr },
        { { 2, 96000.0, 32, false }, "24" },
        { { 1, 22050.0, 32, true }, nullptr },
        { { 2, 8000.0, 16, false }, "24" },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.input.channels) + "ch-" + juce::String (c.input.sampleRate, 0) + "-" + juce::String (c.input.bits)
                          + (c.input.isFloat ? "f" : "i");
        const auto tone = testTone (c.input.channels, c.input.sampleRate, 0.3);
        const auto written = c.input.bits == 32 && ! c.input.isFloat ? writeInt32Wav (file (name + ".wav"), tone, c.input.sampleRate)
                                                                      : writeWav (file (name + ".wav"), c.input, tone);
        ASSERT_TRUE (written) << name;

        // Switched off, the plug-in passes the guitar through unchanged, so the output
        // must be the input followed by the tail's silence.
        juce::StringArray arguments { "--set", "active=0", "--tail", "0.25", path (name + ".wav"), path (name + "-out.wav") };
        if (c.bitsOption != nullptr)
            arguments.addArray ({ "--bits", c.bitsOption });
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << name << "\n" << run.output;

        const auto input = readWav (file (name + ".wav"));
        const auto output = readWav (file (name + "-out.wav"));
        ASSERT_TRUE (input && output) << name;
        EXPECT_EQ (output->audio.getNumChannels(), c.input.channels) << name;
        EXPECT_EQ (output->sampleRate, c.input.sampleRate) << name;
        EXPECT_EQ (output->bits, c.bitsOption != nullptr ? 24 : 32) << name;
        EXPECT_EQ (output->isFloat, c.bitsOption == nullptr) << name;
        EXPECT_EQ (output->audio.getNumSamples(), input->audio.getNumSamples() + std::lround (0.25 * c.input.sampleRate)) << name;

        // Within one step of the coarser of the two formats.
        const auto tolerance = std::pow (2.0f, 1.0f - static_cast<float> (std::min (c.input.isFloat ? 24 : c.input.bits, output->bits)));
        for (int ch = 0; ch < c.input.channels; ++ch)
            for (int i = 0; i < output->audio.getNumSamples(); ++i)
            {
                const auto expected = i < input->audio.getNumSamples() ? input->audio.getSample (ch, i) : 0.0f;
                ASSERT_NEAR (output->audio.getSample (ch, i), expected, tolerance) << name << " channel " << ch << " sample " << i;
            }
    }
}

TEST_F (RenderToolTest, ClampsValuesOutsideTheRangeWithAWarning)
{
    const auto run = runRenderer ({ "--set", "onset=99999", "--set", "sweet=50", "--tail", "0", path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.standardError.contains ("warning: onset=99999 is outside 0 to 3000; using 3000")) << run.output;
    EXPECT_TRUE (run.standardError.contains ("warning: sweet=50 is outside 100 to 900; using 100")) << run.output;
    EXPECT_FALSE (run.standardOutput.contains ("warning")) << run.output;
    EXPECT_TRUE (file ("out.wav").existsAsFile());
}

TEST_F (RenderToolTest, ReportsProgressAndSummary)
{
    const auto run = runRenderer ({ "--set", "active=0", "--tail", "1.5", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (int percent = 10; percent <= 100; percent += 10)
        EXPECT_TRUE (run.output.contains ("progress: " + juce::String (percent) + "%\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("Rendered in.wav (0.5 s) to out.wav (2.0 s with the tail)")) << run.output;
    EXPECT_TRUE (run.output.contains ("times real time")) << run.output;
    EXPECT_TRUE (run.output.contains ("Output peak: -6.0 dBFS.")) << run.output; // the 0.5 sines, dry
}

// The advice lowers the present output level by the excess, and following it ends the
// clipping. The warning goes to standard error, the summary to standard output.
TEST_F (RenderToolTest, WarnsWhenTheOutputClipsWithAdviceThatHelps)
{
    // The 0.5 sines, dry, 12 dB up: a peak of +5.98 dBFS.
    const auto loud = runRenderer ({ "--set", "output=12", "--set", "active=0", "--tail", "0", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (loud.exitCode, 0) << loud.output;
    EXPECT_TRUE (loud.standardOutput.contains ("Output peak: 6.0 dBFS.")) << loud.output;
    EXPECT_TRUE (loud.standardError.contains ("warning: the output clips above 0 dBFS (peak 6.0 dBFS); lower the level, e.g. --set output=6.0"))
        << loud.output;
    EXPECT_FALSE (loud.standardOutput.contains ("clips")) << loud.output;

    // At the advised level the peak is -0.02 dBFS, which shows as 0.0, never -0.0.
    const auto advised = runRenderer ({ "--force", "--set", "output=6.0", "--set", "active=0", "--tail", "0", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (advised.exitCode, 0) << advised.output;
    EXPECT_TRUE (advised.standardOutput.contains ("Output peak: 0.0 dBFS.")) << advised.output;
    EXPECT_FALSE (advised.output.contains ("clips")) << advised.output;
}

TEST_F (RenderToolTest, DemoFeedbackFollowsThePhrase)
{
    // Without the dry guitar the output is the feedback alone: each note's feedback on
    // the partial nearest 250 Hz, following the bend, and nothing once a note is muted.
    const auto run = runRenderer ({ "--demo", "--set", "dry=0", "--snapshot", path ("editor.png"), path ("demo.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Feedback voices started: 3 (partials 1, 2, 3)")) << run.output;

    const auto demo = readWav (file ("demo.wav"));
    ASSERT_TRUE (demo.has_value());
    ASSERT_EQ (demo->audio.getNumChannels(), 1);
    EXPECT_NEAR (demo->audio.getNumSamples() / demo->sampleRate, DemoPhrase::lengthSeconds + 4.0, 0.001);
    const auto feedback = channel (demo->audio, 0);
    const auto rate = demo->sampleRate;

    // The voice starts 400 ms after the attack, once three pitch estimates agree.
    const auto start = test::firstTimeAbove (feedback, rate, 1.0e-4f);
    EXPECT_GT (start, DemoPhrase::lowEAt + 0.39);
    EXPECT_LT (start, DemoPhrase::lowEAt + 0.55);

    struct Segment
    {
        const char* what;
        double from, to, hz;
    };
    const Segment sounding[] = {
        { "low E, partial 3", 1.5, 3.4, 3.0 * DemoPhrase::lowEHz },
        { "G bent to A, fundamental", DemoPhrase::bendAt + 0.5, DemoPhrase::dAt - 0.05, DemoPhrase::bentGHz },
        { "D, partial 2", DemoPhrase::dAt + 1.2, DemoPhrase::dMutedAt - 0.05, 2.0 * DemoPhrase::dHz },
    };
    for (const auto& s : sounding)
    {
        // Within 20 cents: the engine follows the measured pitch, with a slow wavering.
        const auto hz = test::strongestFrequencyHz (feedback, rate, s.from, s.to, 60.0, 1000.0);
        EXPECT_NEAR (1200.0 * std::log2 (hz / s.hz), 0.0, 20.0) << s.what << ": " << hz << " Hz";
        EXPECT_GT (test::rmsDb (feedback, rate, s.from, s.to), -30.0) << s.what;
    }

    // A mute fades the voice by 60 dB in 60 ms; the new attack on the D cuts the G's
    // feedback by 60 dB in 90 ms, before the D's own voice starts 400 ms later.
    EXPECT_LT (test::rmsDb (feedback, rate, DemoPhrase::lowEMutedAt + 0.15, DemoPhrase::gAt), -70.0);
    EXPECT_LT (test::rmsDb (feedback, rate, DemoPhrase::dAt + 0.2, DemoPhrase::dAt + 0.35), -60.0);
    EXPECT_LT (test::rmsDb (feedback, rate, DemoPhrase::dMutedAt + 0.15, DemoPhrase::lengthSeconds + 4.0), -70.0);

    const auto snapshot = juce::ImageFileFormat::loadFrom (file ("editor.png"));
    EXPECT_EQ (snapshot.getWidth(), 1100);
    EXPECT_EQ (snapshot.getHeight(), 680);
}

// Ctrl-C or SIGTERM during a render: the unfinished file is removed and the process
// ends by the signal, as an interrupted command does.
TEST_F (RenderToolTest, AnInterruptedRenderLeavesNoFile)
{
    for (const int signal : { SIGINT, SIGTERM })
    {
        const auto before = filesInFolder();
        // Ten minutes of tail take many seconds to render; the signal comes long before.
        const auto pid = start ({ "--tail", "600", path ("in.wav"), path ("out.wav") });
        ASSERT_GT (pid, 0);

        // The partial file shows that the render has begun.
        for (int attempt = 0; attempt < 3000 && filesInFolder() == before; ++attempt)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_TRUE (filesInFolder().joinIntoString (" ").contains ("out.wav.partial-")) << filesInFolder().joinIntoString (" ");

        kill (pid, signal);
        EXPECT_EQ (waitForExit (pid), 128 + signal);
        EXPECT_EQ (filesInFolder(), before) << "signal " << signal;
        EXPECT_TRUE (logs.getChildFile ("stderr").loadFileAsString().contains ("interrupted; nothing written"));
    }
}

// A file that holds fewer samples than its header claims, whether its header lies or
// it was cut off in the middle of a sample: what it holds is rendered, with a warning.
TEST_F (RenderToolTest, RendersWhatAShortFileHoldsAndSaysSo)
{
    const auto second = testTone (1, 48000.0, 1.0);
    juce::MemoryOutputStream samples;
    for (int i = 0; i < second.getNumSamples(); ++i)
        samples.writeShort (static_cast<short> (juce::roundToInt (second.getSample (0, i) * 32767.0f)));
    juce::MemoryOutputStream claims;
    claims << wavHeader (1, 48000.0, 16, 4 * 96000) << samples.getMemoryBlock();
    ASSERT_TRUE (file ("claims.wav").replaceWithData (claims.getData(), claims.getDataSize()));

    // in.wav: half a second of 24-bit stereo, cut a byte into its 15001st frame.
    juce::MemoryBlock whole;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (whole));
    const auto headerBytes = whole.getSize() - 24000 * 6;
    ASSERT_TRUE (file ("cut.wav").replaceWithData (whole.getData(), headerBytes + 15000 * 6 + 1));

    const struct { const char* name; const char* warning; int samples; } cases[] = {
        { "claims.wav", "input is shorter than its header claims: it holds 1.0 s of the 4.0 s announced; rendering what it holds", 48000 },
        { "cut.wav", "input is shorter than its header claims: it holds 0.3 s of the 0.5 s announced; rendering what it holds", 15000 },
    };
    for (const auto& c : cases)
    {
        const auto output = juce::String (c.name) + "-out.wav";
        const auto run = runRenderer ({ "--set", "active=0", "--tail", "0", path (c.name), path (output) });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.standardError.contains ("warning: " + juce::String (c.warning))) << run.output;
        const auto written = readWav (file (output));
        ASSERT_TRUE (written.has_value()) << c.name;
        EXPECT_EQ (written->audio.getNumSamples(), c.samples) << c.name;
    }
}

// A disk that fills while the audio is written, or only when the last of it is: exit 1,
// the reason, and no file left behind.
TEST_F (RenderToolTest, AFullDiskIsAnErrorAndLeavesNoFile)
{
    const auto before = filesInFolder();
    constexpr rlim_t audioBytes = 24000 * 2 * 4; // half a second of stereo 32-bit float
    for (const rlim_t limit : { audioBytes / 2, audioBytes })
    {
        const auto run = runRendererOnAFullDisk (limit, { "--tail", "0", path ("in.wav"), path ("out.wav") });
        EXPECT_EQ (run.exitCode, 1) << limit << "\n" << run.output;
        EXPECT_TRUE (run.standardError.contains ("error: cannot write output file: " + path ("out.wav") + " (File too large); nothing written"))
            << limit << "\n" << run.output;
        EXPECT_FALSE (run.output.contains ("Rendered")) << run.output;
        EXPECT_EQ (filesInFolder(), before) << limit;
    }
    // A tenth of a second of mono audio fits; the picture of the editor does not.
    ASSERT_TRUE (writeWav (file ("short.wav"), { 1, 48000.0, 16, false }, testTone (1, 48000.0, 0.1)));
    const auto withShort = filesInFolder();
    const auto run = runRendererOnAFullDisk (audioBytes / 8, { "--tail", "0", "--snapshot", path ("editor.png"), path ("short.wav"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.standardError.contains ("error: cannot write snapshot file: " + path ("editor.png") + " (File too large); nothing written"))
        << run.output;
    EXPECT_EQ (filesInFolder(), withShort);
}

// Samples that are not numbers (here from the input) are an error, not a peak.
TEST_F (RenderToolTest, RefusesToWriteOutputThatIsNotFinite)
{
    auto tone = testTone (1, 48000.0, 0.5);
    tone.setSample (0, 12000, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (writeWav (file ("nan.wav"), { 1, 48000.0, 32, true }, tone));
    const auto before = filesInFolder();

    const auto run = runRenderer ({ path ("nan.wav"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.standardError.contains ("error: the output holds samples that are not finite numbers, from 0.25 s on; nothing written"))
        << run.output;
    EXPECT_FALSE (run.output.contains ("Output peak")) << run.output;
    EXPECT_EQ (filesInFolder(), before);
}

TEST_F (RenderToolTest, HelpVersionQuietAndNamesForPresetsAndChoices)
{
    const auto help = runRenderer ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const auto* line : { "sweet     Lage         100 to 900 Hz; default 250", "onset     Einsatz      0 to 3000 ms; default 400",
                              "gate      Schwelle     -80 to -20 dB, in steps of 0.5; default -50",
                              "harmonic  Oberton      0 Automatisch, 1 Grundton, 2 Oktave", "active    Feedback     0 (off) or 1 (on); default 1",
                              " 7 Wilde B\xc3\xbchne", "Exit codes: 0 rendered; 1 failed while rendering; 2 bad input" })
        EXPECT_TRUE (help.standardOutput.contains (juce::String::fromUTF8 (line))) << line << "\n" << help.output;

    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.standardOutput, "glutwerk-render 0.1.0\n");

    // Names in any case, umlauts too, choose what the indices choose.
    const auto byName = runRenderer ({ "-q", "--preset", juce::String::fromUTF8 ("WILDE B\xc3\x9cHNE"), "--set", "harmonic=oktave",
                                       "--tail", "0.5", path ("in.wav"), path ("named.wav") });
    EXPECT_EQ (byName.exitCode, 0) << byName.output;
    EXPECT_EQ (byName.output, "") << "-q prints nothing";
    const auto byIndex = runRenderer ({ "-q", "--preset", "7", "--set", "harmonic=2", "--tail", "0.5", path ("in.wav"), path ("indexed.wav") });
    EXPECT_EQ (byIndex.exitCode, 0) << byIndex.output;
    juce::MemoryBlock named, indexed;
    ASSERT_TRUE (file ("named.wav").loadFileAsData (named) && file ("indexed.wav").loadFileAsData (indexed));
    EXPECT_TRUE (named == indexed);
}
