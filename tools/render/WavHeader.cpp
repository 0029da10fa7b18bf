/*
 * Walks the chunks from the front and gathers the format fields. The walk stops at the sample
 * data, so a format chunk behind it is not seen. No error is returned: what could not be read
 * keeps its default, and isWave, hasFormat and dataStart tell how far it came.
 */
#include "WavHeader.h"

namespace
{
constexpr int extensible = 0xfffe;

int uint16At (const juce::uint8* p) { return p[0] | p[1] << 8; }

void readFormat (juce::InputStream& in, juce::int64 size, WavHeader& header)
{
    juce::uint8 format[26] {};
    if (size < 16 || in.read (format, static_cast<int> (std::min<juce::int64> (size, sizeof (format)))) < 16)
        return;
    header.hasFormat = true;
    header.formatTag = uint16At (format);
    header.numChannels = uint16At (format + 2);
    header.sampleRate = static_cast<double> (juce::ByteOrder::littleEndianInt (format + 4));
    header.bytesPerFrame = uint16At (format + 12);
    header.bitsPerSample = uint16At (format + 14);
    if (header.formatTag == extensible && size >= 26)
        header.formatTag = uint16At (format + 24); // the sub-format's first two bytes
}
} // namespace

WavHeader WavHeader::read (juce::InputStream& in)
{
    WavHeader header;
    char riff[12] {};
    const auto total = in.getTotalLength();
    if (! in.setPosition (0) || in.read (riff, 12) != 12 || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0)
        || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return header;
    header.isWave = true;

    // Chunks follow one another, each with its id and size, padded to an even length;
    // one that claims more than the file holds ends the search.
    for (juce::int64 position = 12; position + 8 <= total;)
    {
        char chunk[8] {};
        if (! in.setPosition (position) || in.read (chunk, 8) != 8)
            break;
        // Widened from unsigned, so a size above 2 GB stays positive and the walk moves forward.
        const auto size = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (chunk + 4));
        if (std::memcmp (chunk, "fmt ", 4) == 0)
            readFormat (in, size, header);
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            header.dataStart = position + 8;
            break;
        }
        // A 5-byte chunk at 12 leads to 12 + 8 + 5 + 1 = 26.
        position += 8 + size + (size & 1);
    }
    return header;
}
