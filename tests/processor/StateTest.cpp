/*
 * Tests the saved state of the processor, a binary block with an 8-byte header, XML text and a
 * closing zero byte. The helpers build such blocks, valid or damaged, pass them to the processor
 * and take the next save apart again. A block is either read, changing the parameters it names, or
 * refused, leaving both the values and the next save untouched. Many tests begin with nonDefaults,
 * so that a parameter kept, one restored and one reset to its default can be told apart. Indices
 * into the 15-value arrays follow parameterIds, while saved elements follow the XML order.
 */
#include "ProcessorTestUtils.h"
#include "StateReader.h"

#include <gtest/gtest.h>

#include <optional>

using testutils::allValues;
using testutils::realValue;
using testutils::setParameter;

namespace
{
juce::MemoryBlock save (GlutwerkProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (GlutwerkProcessor& processor, const juce::MemoryBlock& block)
{
    // Passes the stored bytes on unchanged, including damaged or empty blocks.
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Wraps text the way a host stores it: magic, length, text, zero byte.
juce::MemoryBlock rawBlock (const std::string& text, std::optional<int> lengthField = {})
{
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so the block begins with the bytes "VC2!" that the
    // exact-block test looks for.
    out.writeInt (0x21324356);
    // Holds the length of the text alone, without header or zero byte. A case can pass its own
    // number here to make the field disagree with the data.
    out.writeInt (lengthField.value_or (static_cast<int> (text.size())));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Takes a juce::String and so suits well-formed text. Cases with invalid UTF-8 go to rawBlock
// directly, where the bytes stay as written.
juce::MemoryBlock block (const juce::String& xml, std::optional<int> lengthField = {})
{
    return rawBlock (xml.toStdString(), lengthField);
}

juce::String xmlText (const juce::MemoryBlock& state)
{
    // Skips the 8 header bytes and drops the closing zero byte, hence size - 9. The block must
    // hold at least 9 bytes.
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, static_cast<int> (state.getSize()) - 9);
}

// The order in which a new processor writes its elements, and in which elements missing from a
// restored state are added.
const char* const alphabetical[] = { "active", "dry", "flip", "gate", "harmonic", "hold", "onset", "output",
                                     "release", "strength", "sustain", "sweet", "swell", "tone", "wobble" };

// Values off the defaults for every parameter, keyed like parameterIds.
const std::array<float, 15> nonDefaults = { 0.0f, 1.0f, 2.0f, 0.0f, 410.0f, 900.0f, 2500.0f, 1500.0f,
                                            120.0f, 65.0f, 10.0f, 45.0f, -62.5f, 50.0f, -3.5f };

juce::String fullStateXml (const std::array<float, 15>& values)
{
    juce::String xml = "<GLUTWERK>";
    // Writes the elements in parameterIds order, which is not the alphabetical order of a new
    // processor's save.
    for (size_t i = 0; i < values.size(); ++i)
        xml << "<PARAM id=\"" << GlutwerkProcessor::parameterIds[i] << "\" value=\"" << values[i] << "\"/>";
    return xml + "</GLUTWERK>";
}

void setAll (GlutwerkProcessor& processor, const std::array<float, 15>& values)
{
    // Goes through the parameters themselves, not through a restore, so it also stands for edits
    // made by a user or host.
    for (size_t i = 0; i < values.size(); ++i)
        setParameter (processor, GlutwerkProcessor::parameterIds[i], values[i]);
}

// Every saved block names each parameter exactly once, with a value.
void expectOneValuedElementPerParameter (const juce::MemoryBlock& state)
{
    const auto xml = juce::parseXML (xmlText (state));
    // A failed ASSERT leaves this helper alone; the calling test carries on.
    ASSERT_NE (xml, nullptr);
    for (auto* id : GlutwerkProcessor::parameterIds)
    {
        int count = 0;
        for (auto* element : xml->getChildWithTagNameIterator ("PARAM"))
            if (element->getStringAttribute ("id") == id)
            {
                ++count;
                EXPECT_TRUE (element->hasAttribute ("value")) << id;
            }
        EXPECT_EQ (count, 1) << id;
    }
}

std::vector<juce::String> elementIds (const juce::MemoryBlock& state)
{
    std::vector<juce::String> ids;
    // The result is used without a null check, so state must hold XML that parses.
    const auto xml = juce::parseXML (xmlText (state));
    for (auto* element : xml->getChildIterator())
        ids.push_back (element->getStringAttribute ("id"));
    return ids;
}
} // namespace

TEST (State, NewProcessorSavesTheExactBlock)
{
    GlutwerkProcessor processor;
    const auto state = save (processor);
    const auto* bytes = static_cast<const unsigned char*> (state.getData());
    // Makes sure that the header, some text and the closing byte exist before the fixed offsets
    // below are read.
    ASSERT_GT (state.getSize(), 9u);
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Size minus 8 header bytes and 1 closing byte has to equal the stored length.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), state.getSize() - 9);
    EXPECT_EQ (bytes[state.getSize() - 1], 0);
    // Compares the complete text, so a change in number format, element order, spacing or XML
    // declaration shows up here.
    EXPECT_EQ (xmlText (state),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <GLUTWERK>"
               "<PARAM id=\"active\" value=\"1.0\"/><PARAM id=\"dry\" value=\"100.0\"/>"
               "<PARAM id=\"flip\" value=\"0.0\"/><PARAM id=\"gate\" value=\"-50.0\"/>"
               "<PARAM id=\"harmonic\" value=\"0.0\"/><PARAM id=\"hold\" value=\"0.0\"/>"
               "<PARAM id=\"onset\" value=\"400.0\"/><PARAM id=\"output\" value=\"0.0\"/>"
               "<PARAM id=\"release\" value=\"500.0\"/><PARAM id=\"strength\" value=\"80.0\"/>"
               "<PARAM id=\"sustain\" value=\"1.0\"/><PARAM id=\"sweet\" value=\"250.0\"/>"
               "<PARAM id=\"swell\" value=\"1200.0\"/><PARAM id=\"tone\" value=\"40.0\"/>"
               "<PARAM id=\"wobble\" value=\"30.0\"/></GLUTWERK>");
}

TEST (State, RoundTripRestoresEveryParameter)
{
    GlutwerkProcessor source, target;
    // All 15 values differ from the defaults of the new target, so a parameter the restore missed
    // would show.
    setAll (source, nonDefaults);
    restore (target, save (source));
    EXPECT_EQ (allValues (target), nonDefaults);
}

TEST (State, MalformedBlocksAreIgnoredSilently)
{
    // Carries values that would visibly change the processor, so the damaged copies made from it
    // cannot pass merely by restoring the same values.
    const auto valid = block (fullStateXml (nonDefaults));
    auto withMagic = [&] (const char* magic) {
        auto copy = valid;
        std::memcpy (copy.getData(), magic, 4);
        return copy;
    };
    // A length of zero or less is refused even though good text follows. "cut short" fails because
    // its XML breaks off, not because its length field is too large, which is accepted further
    // down. In "overlong utf-8" the bytes C0 BC are a two-byte spelling of "<", which a lenient
    // decoder would take for the start of the end tag. The literal with \xda is split before the
    // d, since a hex escape would otherwise take in the d as another digit.
    const struct { const char* name; juce::MemoryBlock data; } cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withMagic ("VC3!") },
        { "zero length", block (fullStateXml (nonDefaults), 0) },
        { "negative length", block (fullStateXml (nonDefaults), -5) },
        { "not xml", block ("this is not xml at all") },
        { "broken xml", block ("<GLUTWERK><PARAM id=\"tone\" value=\"5\"") },
        { "repeated attribute", block ("<GLUTWERK><PARAM id=\"sweet\" id=\"legacy\" value=\"300\"/></GLUTWERK>") },
        { "other root", block ("<OTHERPLUGIN><PARAM id=\"tone\" value=\"5\"/></OTHERPLUGIN>") },
        { "cut short", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "invalid utf-8", rawBlock ("<GLUTWERK><PARAM i\xda\xda" "d=\"tone\" value=\"5\"/></GLUTWERK>") },
        { "utf-8 cut at the end", rawBlock ("<GLUTWERK><PARAM id=\"tone\" value=\"5\"/></GLUTWERK>\xda") },
        { "overlong utf-8", rawBlock ("<GLUTWERK><PARAM id=\"tone\" value=\"5\"/>\xc0\xbc/GLUTWERK>") },
        { "utf-8 surrogate", rawBlock ("<GLUTWERK><PARAM id=\"tone\" value=\"5\xed\xa0\x80\"/></GLUTWERK>") },
    };
    for (const auto& c : cases)
    {
        GlutwerkProcessor processor;
        processor.setCurrentProgram (3);
        const auto before = allValues (processor);
        // The saved bytes are compared besides the values, because leftovers such as an unknown
        // element would alter the next save without moving a parameter.
        const auto stateBefore = save (processor);
        processor.setStateInformation (c.data.getData(), static_cast<int> (c.data.getSize()));
        EXPECT_EQ (allValues (processor), before) << c.name;
        EXPECT_EQ (save (processor), stateBefore) << c.name;
    }
}

// Each case starts from values off the defaults, so that a reset to the default shows.
TEST (State, AcceptedVariants)
{
    // Numbers are limited and then snapped: " +1.25E1 " is 12.5 and becomes 13, and -61.3 lies
    // 37.4 steps of 0.5 above -80, so it becomes -61.5. Size decides between limit and default:
    // 1e39 still fits a double and is limited to 200, while 1e999 does not and gives the default
    // of 80. A number too small to represent counts as 0, not as unreadable. The root tag matches
    // in either case, but a lower-case param element is passed over, which leaves "tone" at 65.
    const struct { const char* name; juce::MemoryBlock data; const char* id; float expected; } cases[] = {
        { "lower-case root", block ("<glutwerk><PARAM id=\"tone\" value=\"12\"/></glutwerk>"), "tone", 12.0f },
        { "length beyond the data", block ("<GLUTWERK><PARAM id=\"tone\" value=\"13\"/></GLUTWERK>", 100000), "tone", 13.0f },
        { "sweet clamped", block ("<GLUTWERK><PARAM id=\"sweet\" value=\"5000\"/></GLUTWERK>"), "sweet", 900.0f },
        { "choice rounded", block ("<GLUTWERK><PARAM id=\"harmonic\" value=\"2.6\"/></GLUTWERK>"), "harmonic", 3.0f },
        { "value snapped", block ("<GLUTWERK><PARAM id=\"gate\" value=\"-61.3\"/></GLUTWERK>"), "gate", -61.5f },
        { "other tag than PARAM", block ("<GLUTWERK><param id=\"tone\" value=\"12\"/><ID id=\"tone\" value=\"13\"/></GLUTWERK>"), "tone", 65.0f },
        { "last element wins", block ("<GLUTWERK><PARAM id=\"tone\" value=\"12\"/><PARAM id=\"tone\" value=\"14\"/></GLUTWERK>"), "tone", 14.0f },
        // Not a number: the default, as for an element without a value.
        { "nan float", block ("<GLUTWERK><PARAM id=\"dry\" value=\"nan\"/></GLUTWERK>"), "dry", 100.0f },
        { "NaN switch", block ("<GLUTWERK><PARAM id=\"active\" value=\"NaN\"/></GLUTWERK>"), "active", 1.0f },
        { "-nan choice", block ("<GLUTWERK><PARAM id=\"harmonic\" value=\"-nan\"/></GLUTWERK>"), "harmonic", 0.0f },
        { "NAN output", block ("<GLUTWERK><PARAM id=\"output\" value=\"NAN\"/></GLUTWERK>"), "output", 0.0f },
        // Not a plain number, or beyond what a number holds: the default too.
        { "inf", block ("<GLUTWERK><PARAM id=\"output\" value=\"inf\"/></GLUTWERK>"), "output", 0.0f },
        { "-inf", block ("<GLUTWERK><PARAM id=\"gate\" value=\"-inf\"/></GLUTWERK>"), "gate", -50.0f },
        { "1e999", block ("<GLUTWERK><PARAM id=\"strength\" value=\"1e999\"/></GLUTWERK>"), "strength", 80.0f },
        { "exponent of twelve digits", block ("<GLUTWERK><PARAM id=\"strength\" value=\"1e999999999999\"/></GLUTWERK>"), "strength", 80.0f },
        { "tiny", block ("<GLUTWERK><PARAM id=\"tone\" value=\"1e-999999999999\"/></GLUTWERK>"), "tone", 0.0f },
        { "empty value", block ("<GLUTWERK><PARAM id=\"sweet\" value=\"\"/></GLUTWERK>"), "sweet", 250.0f },
        { "exponent alone", block ("<GLUTWERK><PARAM id=\"onset\" value=\"e5\"/></GLUTWERK>"), "onset", 400.0f },
        { "hexadecimal", block ("<GLUTWERK><PARAM id=\"tone\" value=\"0x1p6\"/></GLUTWERK>"), "tone", 40.0f },
        { "full-width digits", block (juce::String::fromUTF8 ("<GLUTWERK><PARAM id=\"wobble\" value=\"\xef\xbc\x95\xef\xbc\x90\"/></GLUTWERK>")), "wobble", 30.0f },
        { "trailing words", block ("<GLUTWERK><PARAM id=\"release\" value=\"700 ms\"/></GLUTWERK>"), "release", 500.0f },
        // Plain numbers in any of their forms.
        { "1e39 clamped", block ("<GLUTWERK><PARAM id=\"strength\" value=\"1e39\"/></GLUTWERK>"), "strength", 200.0f },
        { "sign, point and exponent", block ("<GLUTWERK><PARAM id=\"tone\" value=\" +1.25E1 \"/></GLUTWERK>"), "tone", 13.0f },
        { "leading point", block ("<GLUTWERK><PARAM id=\"output\" value=\"-.5\"/></GLUTWERK>"), "output", -0.5f },
    };
    for (const auto& c : cases)
    {
        GlutwerkProcessor processor;
        setAll (processor, nonDefaults);
        restore (processor, c.data);
        EXPECT_FLOAT_EQ (realValue (processor, c.id), c.expected) << c.name;

        // A value that is not finite must not reach the save. The search covers the whole text, so
        // it relies on no parameter id containing "nan" or "inf".
        const auto saved = xmlText (save (processor));
        EXPECT_FALSE (saved.containsIgnoreCase ("nan") || saved.containsIgnoreCase ("inf")) << c.name << ": " << saved;
    }
}

TEST (State, UnknownIdsAreKeptInTheNextSave)
{
    GlutwerkProcessor processor;
    // Mixes an unknown id with a known one, so the block is accepted and not refused as foreign.
    restore (processor, block ("<GLUTWERK><PARAM id=\"legacy\" value=\"7\"/><PARAM id=\"tone\" value=\"20\"/></GLUTWERK>"));
    const auto xml = juce::parseXML (xmlText (save (processor)));
    ASSERT_NE (xml, nullptr);
    auto* legacy = xml->getChildByAttribute ("id", "legacy");
    ASSERT_NE (legacy, nullptr);
    // The text comes back as "7" and not as "7.0", so the value of an unknown element is kept as
    // it was written.
    EXPECT_EQ (legacy->getStringAttribute ("value"), "7");
}

// A restore sets the parameters it names. The ones it does not name keep their current
// values, and a named element without a value resets its parameter to the default.
TEST (State, PartialRestoresKeepWhatTheyDoNotName)
{
    const auto toneAndGate = block ("<GLUTWERK><PARAM id=\"tone\" value=\"55\"/><PARAM id=\"gate\" value=\"-70\"/></GLUTWERK>");
    auto expectedAfterToneAndGate = nonDefaults;
    // Positions 9 and 12 are "tone" and "gate" in parameterIds. These numbers have to move if that
    // order changes.
    expectedAfterToneAndGate[9] = 55.0f;
    expectedAfterToneAndGate[12] = -70.0f;
    auto expectedAfterBareGate = nonDefaults;
    expectedAfterBareGate[12] = -50.0f;

    const struct
    {
        const char* name;
        // Selects how the starting values arrive: by parameter changes when true, by a full
        // restore when false. A partial restore must keep them in both cases.
        bool setThroughParameters;
        juce::MemoryBlock partial;
        std::array<float, 15> expected;
    } cases[] = {
        { "full restore, then tone and gate", false, toneAndGate, expectedAfterToneAndGate },
        { "parameter changes, then tone and gate", true, toneAndGate, expectedAfterToneAndGate },
        { "gate without value", false, block ("<GLUTWERK><PARAM id=\"gate\"/></GLUTWERK>"), expectedAfterBareGate },
    };

    for (const auto& c : cases)
    {
        GlutwerkProcessor processor;
        if (c.setThroughParameters)
            setAll (processor, nonDefaults);
        else
            restore (processor, block (fullStateXml (nonDefaults)));

        // The middle step of three: starting values, partial block, then a save that has to
        // describe the combined result.
        restore (processor, c.partial);
        EXPECT_EQ (allValues (processor), c.expected) << c.name;

        const auto saved = save (processor);
        expectOneValuedElementPerParameter (saved);
        // The save goes into a processor that still has its defaults. A value that the partial
        // block left out and the save failed to record would therefore come back as the default.
        GlutwerkProcessor fresh;
        restore (fresh, saved);
        EXPECT_EQ (allValues (fresh), c.expected) << c.name;
    }
}

// A host may move a parameter while a restore runs on another thread. The restore must
// leave the parameters it does not name alone, or it would undo that move.
TEST (State, RestoreKeepsAHostWriteToAParameterItDoesNotName)
{
    GlutwerkProcessor processor;
    // Stands in for the other thread without using one. The listener is called from within the
    // restore when "tone" changes, so the write to "dry" lands in the middle of it on each run.
    struct HostMovesDryDuringTheRestore : juce::AudioProcessorParameter::Listener
    {
        explicit HostMovesDryDuringTheRestore (GlutwerkProcessor& p) : processor (p) {}
        void parameterValueChanged (int, float) override
        {
            // Limits the listener to a single write, so "dry" is moved once however often "tone"
            // reports a change.
            if (! moved)
            {
                moved = true;
                setParameter (processor, "dry", 50.0f);
            }
        }
        void parameterGestureChanged (int, bool) override {}
        GlutwerkProcessor& processor;
        bool moved = false;
    } host (processor);

    auto& tone = testutils::parameter (processor, "tone");
    // Attached to "tone" because the block names it and moves it from 40 to 55, which triggers the
    // callback.
    tone.addListener (&host);
    restore (processor, block ("<GLUTWERK><PARAM id=\"tone\" value=\"55\"/></GLUTWERK>"));
    // host is destroyed before the processor, so the parameter must not keep a pointer to it.
    tone.removeListener (&host);

    // If the listener had not run, the check on "dry" would say nothing about a write during the
    // restore.
    ASSERT_TRUE (host.moved);
    EXPECT_FLOAT_EQ (realValue (processor, "tone"), 55.0f);
    EXPECT_FLOAT_EQ (realValue (processor, "dry"), 50.0f);
}

// Elements keep the order of the restored XML; parameters it lacked follow alphabetically.
TEST (State, SavedElementOrderAfterARestore)
{
    GlutwerkProcessor processor;
    // Places an unknown id between two known ones and leaves "gate" without a value, so order,
    // foreign elements and the filled-in default are tested together.
    restore (processor, block ("<GLUTWERK><PARAM id=\"tone\" value=\"5\"/><PARAM id=\"legacy\" value=\"1\"/>"
                               "<PARAM id=\"gate\"/></GLUTWERK>"));
    const auto saved = save (processor);
    expectOneValuedElementPerParameter (saved);

    // The three restored elements come first. The 13 remaining parameters follow, which makes 16
    // elements with "legacy" among them.
    std::vector<juce::String> expected { "tone", "legacy", "gate" };
    for (auto* id : alphabetical)
        if (juce::String (id) != "tone" && juce::String (id) != "gate")
            expected.push_back (id);
    EXPECT_EQ (elementIds (saved), expected);
    // The bare element is completed in place with the default and keeps its position.
    EXPECT_TRUE (xmlText (saved).contains ("<PARAM id=\"gate\" value=\"-50.0\"/>"));
}

namespace
{
std::string repeated (const std::string& piece, size_t count)
{
    std::string text;
    // Reserves the full length in advance, as the counts reach tens of thousands.
    text.reserve (piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string nested (size_t depth)
{
    // The root is the first level, so depth - 1 further elements reach the wanted depth: 64 gives
    // the root plus 63 nested ones. A depth of 0 would wrap around, as size_t has no sign.
    return "<GLUTWERK><PARAM id=\"tone\" value=\"12\"/>" + repeated ("<a>", depth - 1) + repeated ("</a>", depth - 1)
           + "</GLUTWERK>";
}

std::string withAttributes (size_t count)
{
    std::string attributes;
    // Starts at 2 because id and value are already two attributes: a count of 256 adds a2 to a255.
    // The numbered names differ, so the block cannot be refused for a repeated attribute.
    for (size_t i = 2; i < count; ++i)
        attributes += " a" + std::to_string (i) + "=\"0\"";
    return "<GLUTWERK><PARAM id=\"tone\" value=\"12\"" + attributes + "/></GLUTWERK>";
}

std::string withElements (size_t count)
{
    // Subtracts the root and the "tone" element, so 4096 adds 4094 empty ones. The count has to be
    // at least 2, or the unsigned subtraction wraps.
    return "<GLUTWERK><PARAM id=\"tone\" value=\"12\"/>" + repeated ("<b/>", count - 2) + "</GLUTWERK>";
}

constexpr size_t megabyte = 1 << 20;
} // namespace

// States that took hosts down through the framework's XML reader, and the limits that
// keep any block quick to read: each is read whole or refused whole. A restore sets
// "tone" (to 12 unless the case says otherwise); a refused block leaves every value and
// the next save as they were.
TEST (State, HostileBlocksAreReadWholeOrRefusedWhole)
{
    const std::string tone12 = "<PARAM id=\"tone\" value=\"12\"/>";
    // The padding alone fills 16 MB, so the markup pushes this text over the limit.
    auto oversized = rawBlock ("<GLUTWERK>" + tone12 + "<!--" + std::string (16 * megabyte, ' ') + "--></GLUTWERK>");
    // The 200 bytes held back leave room for the 57 bytes of markup and the 9 bytes of header and
    // closing zero, which keeps the block just under 16 MB.
    auto largest = rawBlock ("<GLUTWERK>" + tone12 + "<!--" + std::string (16 * megabyte - 200, ' ') + "--></GLUTWERK>");
    const struct { const char* name; juce::MemoryBlock data; bool restores; float tone = 12.0f; } cases[] = {
        // Sent the framework's reader into an endless loop.
        { "processing instructions around a root", rawBlock ("<?" "?><K><?" "?>i"), false },
        { "processing instruction in a state", rawBlock ("<GLUTWERK><?x?>" + tone12 + "</GLUTWERK>"), false },
        // Overflowed the stack (30,000) or took minutes (10,000).
        { "nested 30,000 deep", rawBlock (nested (30000)), false },
        { "nested 65 deep", rawBlock (nested (StateReader::maxDepth + 1)), false },
        { "nested 64 deep", rawBlock (nested (StateReader::maxDepth)), true },
        // Took minutes to check for a repeated attribute.
        { "3,000 attributes", rawBlock (withAttributes (3000)), false },
        { "257 attributes", rawBlock (withAttributes (StateReader::maxAttributesPerElement + 1)), false },
        { "256 attributes", rawBlock (withAttributes (StateReader::maxAttributesPerElement)), true },
        { "4,097 elements", rawBlock (withElements (StateReader::maxElements + 1)), false },
        { "4,096 elements", rawBlock (withElements (StateReader::maxElements)), true },
        { "16 MB", largest, true },
        { "beyond 16 MB", oversized, false },
        { "16 MB value", rawBlock ("<GLUTWERK>" + tone12 + "<X v=\"" + std::string (16 * megabyte - 200, '7') + "\"/></GLUTWERK>"), true },
        // Markup the framework's reader would have taken apart.
        { "document type", rawBlock ("<!DOCTYPE GLUTWERK [<!ENTITY t \"12\">]><GLUTWERK>" + tone12 + "</GLUTWERK>"), false },
        { "unknown entity", rawBlock ("<GLUTWERK>&t;" + tone12 + "</GLUTWERK>"), false },
        { "CDATA section", rawBlock ("<GLUTWERK><![CDATA[x]]>" + tone12 + "</GLUTWERK>"), false },
        { "unquoted attribute", rawBlock ("<GLUTWERK><PARAM id=tone value=\"12\"/></GLUTWERK>"), false },
        { "mismatched end tag", rawBlock ("<GLUTWERK>" + tone12 + "</GLUTWERKS>"), false },
        { "text after the root", rawBlock ("<GLUTWERK>" + tone12 + "</GLUTWERK>x"), false },
        { "two roots", rawBlock ("<GLUTWERK>" + tone12 + "</GLUTWERK><GLUTWERK/>"), false },
        { "control character", rawBlock ("<GLUTWERK>\x01" + tone12 + "</GLUTWERK>"), false },
        { "markup escaped in text", rawBlock ("<GLUTWERK>&lt;PARAM id=\"tone\" value=\"12\"/&gt;</GLUTWERK>"), true, 65.0f },
        { "comments, references and a declaration",
          rawBlock ("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<!-- a -->"
                    "<GLUTWERK>&amp;&#x41;&#65;<!-- b --><PARAM id=\"&#116;one\" value=\"1&#50;\"/></GLUTWERK>\n<!-- c -->"),
          true },
    };
    for (const auto& c : cases)
    {
        GlutwerkProcessor processor;
        // Puts "tone" at 65, which is neither the 12 of the blocks nor the default of 40, so
        // restored, kept and reset values stay distinct.
        setAll (processor, nonDefaults);
        const auto before = allValues (processor);
        const auto stateBefore = save (processor);
        // restoreState reports whether the block was taken, which the earlier tests could only
        // infer from the values.
        EXPECT_EQ (processor.restoreState (c.data.getData(), static_cast<int> (c.data.getSize())), c.restores) << c.name;
        if (c.restores)
        {
            EXPECT_FLOAT_EQ (realValue (processor, "tone"), c.tone) << c.name;
        }
        else
        {
            EXPECT_EQ (allValues (processor), before) << c.name;
            // Comparing the saved bytes also catches a refused block that left some of its
            // elements behind.
            EXPECT_EQ (save (processor), stateBefore) << c.name;
        }
    }
}
