// Time to restore a saved state, per kind of block: the plug-in's own state and blocks
// built to be large or awkward. Each is either read or refused; megabytesPerSecond
// says how // many megabytes of it are read in a second (10 is a tenth of a second per megabyte).

#include "GlutwerkProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
juce::MemoryBlock block (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string repeated (const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

constexpr size_t megabyte = 1 << 20;
const std::string tone = "<PARAM id=\"tone\" value=\"55\"/>";

juce::MemoryBlock kind (int index)
{
    switch (index)
    {
        case 0: { GlutwerkProcessor p; juce::MemoryBlock own; p.getStateInformation (own); return own; }
        case 1: return block ("<GLUTWERK>" + tone + "<!--" + std::string (16 * megabyte - 100, ' ') + "--></GLUTWERK>");
        case 2: return block ("<GLUTWERK>" + tone + "<X v=\"" + std::string (16 * megabyte - 100, '7') + "\"/></GLUTWERK>");
        case 3: return block ("<GLUTWERK>" + repeated (tone, 4000) + "</GLUTWERK>");
        case 4: return block ("<GLUTWERK>" + repeated ("<a>", 10000) + repeated ("</a>", 10000) + "</GLUTWERK>");
        case 5: { std::string a; for (int i = 0; i < 2000; ++i) a += " a" + std::to_string (i) + "=\"0\"";
                  return block ("<GLUTWERK><PARAM id=\"tone\"" + a + "/></GLUTWERK>"); }
        case 6: return block ("<GLUTWERK>" + std::string (16 * megabyte - 100, 'x') + "</GLUTWERK>");
        default: return block ("<GLUTWERK>" + repeated ("<a/>", 4095) + "</GLUTWERK>");
    }
}

void restoreState (benchmark::State& state)
{
    const auto data = kind (static_cast<int> (state.range (0)));
    GlutwerkProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    const auto megabytes = static_cast<double> (data.getSize()) / megabyte;
    state.counters["megabytes"] = megabytes;
    state.counters["megabytesPerSecond"] = benchmark::Counter (megabytes, benchmark::Counter::kIsIterationInvariantRate);
}
// 0 the plug-in's own state, 1 16 MB comment, 2 16 MB value, 3 4000 elements,
// 4 10,000 deep, 5 2000 attributes, 6 16 MB of text, 7 4096 empty elements.
BENCHMARK (restoreState)->DenseRange (0, 7)->ArgName ("kind")->Unit (benchmark::kMillisecond);
} // namespace
