#include "FeedbackDisplay.h"

#include "GlutwerkProcessor.h"
#include "Tavrin.h"

#include <algorithm>
#include <cmath>

namespace
{
struct StateLook
{
    const char* text;
    juce::Colour colour;
};

// Indexed by the engine status code, 0 (ready) to 6 (held).
StateLook stateLook (int state)
{
    static const StateLook looks[] = {
        { "bereit", tavrin::cardLine2 },
        { "wartet auf den Einsatz", tavrin::cardText },
        { "schwillt an", tavrin::sunYellow },
        { "hält den Ton", tavrin::sunOrange },
        { "kippt in den Oberton", tavrin::alarmRed },
        { "klingt aus", tavrin::sky },
        { "gehalten (Halten)", juce::Colours::white },
    };
    return state >= 0 && state < static_cast<int> (std::size (looks)) ? looks[state] : looks[0];
}

constexpr int infoColumnWidth = 250; // left of the divider

// "Ready" recedes in the strip; every other moment, even an unknown state, stands out.
juce::Colour stripColour (int state)
{
    return stateLook (state).colour.withAlpha (static_cast<juce::uint8> (state == 0 ? 0x59 : 0xe6));
}

juce::String harmonicName (int harmonic)
{
    static const char* const names[] = { "Grundton", "Oktave", "Duodezime", "Doppeloktave" };
    return juce::String::fromUTF8 (harmonic >= 1 && harmonic <= 4 ? names[harmonic - 1] : "–");
}

juce::String frequencyText (float hz)
{
    return hz > 0.0f ? juce::String (hz, 1) + " Hz" : juce::String();
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour (tavrin::sky);
    g.setFont (tavrin::font (11.5f, juce::Font::bold).withExtraKerningFactor (0.3f));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

// A record's levels as the plot shows them: 0 dBFS and above on its top edge, -60 dBFS
// and below on its bottom edge.
float plottedDb (float db)
{
    return db >= -60.0f ? std::min (db, 0.0f) : -60.0f;
}

bool showTheSame (const HistoryPoint& a, const HistoryPoint& b)
{
    return plottedDb (a.inputDb) == plottedDb (b.inputDb) && plottedDb (a.feedbackDb) == plottedDb (b.feedbackDb)
           && a.state == b.state;
}

// 0 dBFS and above on the plot's top edge, -60 dBFS and below on its bottom edge.
float levelToY (float db, juce::Rectangle<float> plot)
{
    const auto t = (plottedDb (db) + 60.0f) / 60.0f;
    return plot.getBottom() - plot.getHeight() * t;
}
} // namespace

FeedbackDisplay::InfoTexts FeedbackDisplay::infoTexts (float stringPitchHz, float feedbackPitchHz,
                                                       int harmonicNumber, int engineState)
{
    InfoTexts texts;
    texts.note = juce::String::fromUTF8 ("–");
    if (stringPitchHz > 0.0f)
        texts.note = GlutwerkProcessor::noteName (juce::roundToInt (12.0 * std::log2 (stringPitchHz / 440.0) + 69.0));

    texts.stringFrequency = frequencyText (stringPitchHz);
    texts.harmonic = harmonicNumber >= 1
                         ? harmonicName (harmonicNumber) + juce::String::fromUTF8 (" ×") + juce::String (harmonicNumber)
                         : juce::String::fromUTF8 ("–");
    texts.feedbackFrequency = frequencyText (feedbackPitchHz);
    texts.state = juce::String::fromUTF8 (stateLook (engineState).text);
    return texts;
}

bool FeedbackDisplay::InfoTexts::operator== (const InfoTexts& other) const
{
    return note == other.note && stringFrequency == other.stringFrequency && harmonic == other.harmonic
           && feedbackFrequency == other.feedbackFrequency && state == other.state;
}

FeedbackDisplay::FeedbackDisplay (GlutwerkProcessor& p) : processor (p)
{
    history.fill ({ -100.0f, -100.0f, 0, 0 });
    readInfo();
    startTimerHz (30);
}

FeedbackDisplay::~FeedbackDisplay()
{
    stopTimer();
}

void FeedbackDisplay::timerCallback()
{
    if (drainHistory())
        repaint (graphArea());
    if (readInfo())
        repaint (infoArea());
}

bool FeedbackDisplay::drainHistory()
{
    const auto wasSteady = steadyRecords == historySize;
    auto allShowTheSame = true;

    const auto scope = processor.historyFifo.read (processor.historyFifo.getNumReady());
    scope.forEach ([&] (int index) {
        const auto& record = processor.historyPoints[static_cast<size_t> (index)];
        const auto same = showTheSame (record, fromOldest (historySize - 1));
        allShowTheSame = allShowTheSame && same;
        steadyRecords = same ? std::min (steadyRecords + 1, historySize) : 1;
        history[static_cast<size_t> (writeIndex)] = record;
        writeIndex = (writeIndex + 1) % historySize;
    });

    return scope.blockSize1 + scope.blockSize2 > 0 && ! (wasSteady && allShowTheSame);
}

bool FeedbackDisplay::readInfo()
{
    const auto state = processor.engineState.load (std::memory_order_relaxed);
    auto texts = infoTexts (processor.stringPitchHz.load (std::memory_order_relaxed),
                            processor.feedbackPitchHz.load (std::memory_order_relaxed),
                            processor.harmonicNumber.load (std::memory_order_relaxed), state);
    if (texts == shownTexts && state == shownState)
        return false;

    shownTexts = std::move (texts);
    shownState = state;
    return true;
}

FeedbackDisplay::Layout::Layout (juce::Rectangle<float> bounds)
{
    divider = std::min (bounds.getWidth(), static_cast<float> (infoColumnWidth));
    const auto innerHeight = std::max (bounds.getHeight() - 28.0f, 0.0f);

    auto column = juce::Rectangle<float> (18.0f, 14.0f, std::max (divider - 36.0f, 0.0f), innerHeight);
    stringCaption = column.removeFromTop (16.0f);
    noteRow = column.removeFromTop (54.0f);
    column.removeFromTop (8.0f);
    feedbackCaption = column.removeFromTop (16.0f);
    harmonicRow = column.removeFromTop (30.0f);
    feedbackFrequencyRow = column.removeFromTop (18.0f);
    column.removeFromTop (10.0f);
    stateRow = column.removeFromTop (24.0f);

    auto graph = juce::Rectangle<float> (divider + 16.0f, 14.0f, std::max (bounds.getWidth() - divider - 32.0f, 0.0f),
                                         innerHeight);
    graphCaption = graph.removeFromTop (16.0f);
    graph.removeFromLeft (34.0f); // room for the level labels
    graph.removeFromTop (6.0f);
    strip = graph.removeFromBottom (8.0f);
    graph.removeFromBottom (18.0f); // time labels
    plot = graph;
}

// The column's side of the divider; and the plot with the strip, with room for the
// curves' strokes on the plot's edges.
juce::Rectangle<int> FeedbackDisplay::infoArea() const
{
    return getLocalBounds().withWidth (juce::roundToInt (Layout (getLocalBounds().toFloat()).divider));
}

juce::Rectangle<int> FeedbackDisplay::graphArea() const
{
    const Layout layout (getLocalBounds().toFloat());
    return layout.plot.getUnion (layout.strip).expanded (3.0f).getSmallestIntegerContainer();
}

const HistoryPoint& FeedbackDisplay::fromOldest (int age) const
{
    return history[static_cast<size_t> ((writeIndex + age) % historySize)];
}

void FeedbackDisplay::paintCard (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto width = bounds.getWidth();
    const auto height = bounds.getHeight();
    const Layout layout (bounds);

    g.setColour (tavrin::night.withAlpha (static_cast<juce::uint8> (0x8c)));
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (tavrin::cardLine);
    g.drawRoundedRectangle ({ 0.5f, 0.5f, std::max (width - 1.0f, 0.0f), std::max (height - 1.0f, 0.0f) }, 12.0f, 1.0f);
    g.fillRect (layout.divider, 14.0f, 1.0f, std::max (height - 28.0f, 0.0f));

    drawCaption (g, "SAITE", layout.stringCaption);
    drawCaption (g, "FEEDBACK", layout.feedbackCaption);
    drawCaption (g, "VERLAUF DER LETZTEN 8 SEKUNDEN", layout.graphCaption);
    paintGrid (g, layout.plot);
    paintLegend (g, layout.plot.getRight());
}

void FeedbackDisplay::paint (juce::Graphics& g)
{
    const Layout layout (getLocalBounds().toFloat());
    paintInfoColumn (g, layout);
    drawSeries (g, layout.plot, &HistoryPoint::inputDb, false);
    drawSeries (g, layout.plot, &HistoryPoint::feedbackDb, true);
    drawStateStrip (g, layout.strip);
}

void FeedbackDisplay::paintInfoColumn (juce::Graphics& g, const Layout& layout) const
{
    const auto& texts = shownTexts;

    g.setColour (juce::Colours::white);
    g.setFont (tavrin::font (46.0f, juce::Font::bold));
    g.drawText (texts.note, layout.noteRow, juce::Justification::centredLeft, true);
    g.setColour (tavrin::cardText);
    g.setFont (tavrin::font (13.0f, juce::Font::plain));
    g.drawText (texts.stringFrequency, layout.noteRow.withLeft (128.0f), juce::Justification::centredLeft, true);

    g.setColour (tavrin::sunYellow);
    g.setFont (tavrin::font (22.0f, juce::Font::bold));
    g.drawText (texts.harmonic, layout.harmonicRow, juce::Justification::centredLeft, true);

    g.setColour (tavrin::cardText);
    g.setFont (tavrin::font (13.0f, juce::Font::plain));
    g.drawText (texts.feedbackFrequency, layout.feedbackFrequencyRow, juce::Justification::centredLeft, true);

    const auto& stateRow = layout.stateRow;
    g.setColour (stateLook (shownState).colour);
    g.fillEllipse (18.0f, stateRow.getCentreY() - 6.0f, 12.0f, 12.0f);
    g.setColour (tavrin::ice);
    g.setFont (tavrin::font (15.0f, juce::Font::bold));
    g.drawText (texts.state, stateRow.withLeft (38.0f), juce::Justification::centredLeft, true);
}

void FeedbackDisplay::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setFont (tavrin::font (11.0f, juce::Font::plain));
    for (const auto db : { 0, -12, -24, -36, -48, -60 })
    {
        const auto y = levelToY (static_cast<float> (db), plot);
        g.setColour (tavrin::cardLine.withAlpha (static_cast<juce::uint8> (0xcc)));
        g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour (tavrin::cardText);
        g.drawText (juce::String (db), juce::Rectangle<float> (plot.getX() - 36.0f, y - 8.0f, 30.0f, 16.0f),
                    juce::Justification::centredRight, true);
    }

    static const char* const timeLabels[] = { "jetzt", "-2 s", "-4 s", "-6 s", "-8 s" };
    for (int i = 0; i < 5; ++i)
    {
        const auto x = plot.getRight() - plot.getWidth() * 0.25f * static_cast<float> (i);
        g.setColour (tavrin::cardLine.withAlpha (static_cast<juce::uint8> (0x80)));
        g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
        g.setColour (tavrin::cardText);
        g.drawText (timeLabels[i], juce::Rectangle<float> (x - 30.0f, plot.getBottom() + 2.0f, 60.0f, 16.0f),
                    juce::Justification::centred, true);
    }
}

void FeedbackDisplay::paintLegend (juce::Graphics& g, float right)
{
    g.setFont (tavrin::font (12.0f, juce::Font::bold));
    g.setColour (tavrin::sky);
    g.fillRect (right - 200.0f, 21.0f, 16.0f, 3.0f);
    g.drawText ("Saite (Eingang)", juce::Rectangle<float> (right - 178.0f, 14.0f, 178.0f, 16.0f),
                juce::Justification::centredLeft, true);
    g.setColour (tavrin::sunOrange);
    g.fillRect (right - 80.0f, 21.0f, 16.0f, 3.0f);
    g.drawText ("Feedback", juce::Rectangle<float> (right - 58.0f, 14.0f, 58.0f, 16.0f),
                juce::Justification::centredLeft, true);
}

void FeedbackDisplay::drawSeries (juce::Graphics& g, juce::Rectangle<float> plot, float HistoryPoint::*level,
                                  bool isFeedback) const
{
    juce::Path line, fill;
    for (int i = 0; i < historySize; ++i)
    {
        const juce::Point<float> point { plot.getX() + plot.getWidth() * static_cast<float> (i) / (historySize - 1),
                                         levelToY (fromOldest (i).*level, plot) };
        if (i == 0)
        {
            line.startNewSubPath (point);
            fill.startNewSubPath (point.x, plot.getBottom());
        }
        else
        {
            line.lineTo (point);
        }
        fill.lineTo (point);
    }
    fill.lineTo (plot.getBottomRight());
    fill.closeSubPath();

    if (isFeedback)
    {
        g.setGradientFill ({ juce::Colour (0x73ff7a2au), 0.0f, plot.getY(),
                             juce::Colour (0x0dffcf3fu), 0.0f, plot.getBottom(), false });
        g.fillPath (fill);
        g.setColour (tavrin::sunOrange);
        g.strokePath (line, juce::PathStrokeType (2.0f));
    }
    else
    {
        g.setColour (juce::Colour (0x2e2aa7ffu));
        g.fillPath (fill);
        g.setColour (juce::Colour (0xe68fd0ffu));
        g.strokePath (line, juce::PathStrokeType (1.5f));
    }
}

void FeedbackDisplay::drawStateStrip (juce::Graphics& g, juce::Rectangle<float> strip) const
{
    const auto segment = strip.getWidth() / historySize;
    for (int k = 0; k < historySize; ++k)
    {
        g.setColour (stripColour (fromOldest (k).state));
        // The extra 0.6 px closes the hairline gaps that antialiasing leaves between segments.
        g.fillRect (strip.getX() + segment * static_cast<float> (k), strip.getY(), segment + 0.6f, strip.getHeight());
    }
}
