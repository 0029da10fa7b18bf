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
}

void FeedbackDisplay::tick()
{
    if (drainHistory())
        repaintGraph();
    readInfo();
}

bool FeedbackDisplay::drainHistory()
{
    const auto wasSteady = steadyRecords == ringSize;
    auto allShowTheSame = true;

    const auto scope = processor.historyFifo.read (processor.historyFifo.getNumReady());
    scope.forEach ([&] (int index) {
        const auto& incoming = processor.historyPoints[static_cast<size_t> (index)];
        const auto same = showTheSame (incoming, record (recordCount - 1));
        allShowTheSame = allShowTheSame && same;
        steadyRecords = same ? std::min (steadyRecords + 1, ringSize) : 1;
        history[static_cast<size_t> (recordCount % ringSize)] = incoming;
        ++recordCount;
    });

    return scope.blockSize1 + scope.blockSize2 > 0 && ! (wasSteady && allShowTheSame);
}

// A row's text may overhang its row by a few pixels.
void FeedbackDisplay::readInfo()
{
    const auto state = processor.engineState.load (std::memory_order_relaxed);
    auto texts = infoTexts (processor.stringPitchHz.load (std::memory_order_relaxed),
                            processor.feedbackPitchHz.load (std::memory_order_relaxed),
                            processor.harmonicNumber.load (std::memory_order_relaxed), state);

    const Layout layout (getLocalBounds().toFloat());
    const auto repaintRowIf = [this] (bool changed, juce::Rectangle<float> row) {
        if (changed)
            repaint (row.expanded (2.0f, 4.0f).getSmallestIntegerContainer());
    };
    repaintRowIf (texts.note != shownTexts.note || texts.stringFrequency != shownTexts.stringFrequency, layout.noteRow);
    repaintRowIf (texts.harmonic != shownTexts.harmonic, layout.harmonicRow);
    repaintRowIf (texts.feedbackFrequency != shownTexts.feedbackFrequency, layout.feedbackFrequencyRow);
    repaintRowIf (texts.state != shownTexts.state || state != shownState, layout.stateRow);

    shownTexts = std::move (texts);
    shownState = state;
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

// The strip, and in each column of the plot the rows from the highest point of the
// curves in the new picture or in the one on screen down to the bottom edge's stroke.
void FeedbackDisplay::repaintGraph()
{
    const Layout layout (getLocalBounds().toFloat());
    const auto tops = curveTops (layout);
    const auto columnWidth = layout.plot.getWidth() / repaintColumns;
    for (size_t c = 0; c < tops.size(); ++c)
    {
        const auto top = std::min (tops[c], shownTops[c]);
        const auto left = layout.plot.getX() + columnWidth * static_cast<float> (c);
        repaint (juce::Rectangle<float>::leftTopRightBottom (left, top, left + columnWidth, layout.plot.getBottom() + 3.0f)
                     .getSmallestIntegerContainer());
    }
    repaint (layout.strip.getSmallestIntegerContainer());
    shownTops = tops;
}

// Per column of the plot, a y above which the curves draw nothing: above the highest
// record that lies in or near the column by the stroke's width, its miter's reach
// (three widths) and a pixel of antialiasing; the tape's shift by up to a pixel is
// inside that margin too.
FeedbackDisplay::ColumnTops FeedbackDisplay::curveTops (const Layout& layout) const
{
    constexpr float reach = 8.0f;
    const auto& plot = layout.plot;
    const auto spacing = plot.getWidth() / (historySize - 1);
    const auto columnWidth = plot.getWidth() / repaintColumns;

    ColumnTops tops;
    tops.fill (plot.getBottom() - reach);
    for (auto j = recordCount - ringSize; j < recordCount; ++j)
    {
        const auto x = plot.getWidth() - spacing * static_cast<float> (recordCount - 1 - j);
        const auto y = std::min (levelToY (record (j).inputDb, plot), levelToY (record (j).feedbackDb, plot)) - reach;
        const auto first = std::max (static_cast<int> (std::floor ((x - reach) / columnWidth)), 0);
        const auto last = std::min (static_cast<int> (std::floor ((x + reach) / columnWidth)), repaintColumns - 1);
        for (auto c = first; c <= last; ++c)
            tops[static_cast<size_t> (c)] = std::min (tops[static_cast<size_t> (c)], y);
    }
    return tops;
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
    if (g.clipRegionIntersects (infoArea()))
        paintInfoColumn (g, layout);
    if (g.clipRegionIntersects (graphArea()))
    {
        updateTape (layout, g.getInternalContext().getPhysicalPixelScaleFactor());
        paintTape (g, layout);
    }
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

// A new layout or scale starts a new tape. Otherwise only the records that arrived since
// the last frame are drawn, after clearing the columns they and the joint before them
// cover; after a long pause (or on a new tape) the whole ring is drawn.
void FeedbackDisplay::updateTape (const Layout& layout, float scale)
{
    const auto area = graphArea();
    if (tape.image.isNull() || tape.scale != scale || tape.area != area)
    {
        tape.area = area;
        tape.scale = scale;
        tape.spacing = static_cast<double> (layout.plot.getWidth() * scale) / (historySize - 1);
        const auto width = juce::nextPowerOfTwo (juce::roundToInt (layout.plot.getWidth() * scale) + 64);
        tape.image = juce::Image (juce::Image::ARGB, width, std::max (juce::roundToInt (area.getHeight() * scale), 1), true);
        tape.drawnCount = 0;
    }
    if (tape.drawnCount == recordCount)
        return;

    const auto oldest = recordCount - ringSize;
    const auto wholeRing = tape.drawnCount - contextRecords < oldest;
    const auto from = wholeRing ? oldest : tape.drawnCount - contextRecords;
    const auto left = wholeRing ? tape.spacing * static_cast<double> (oldest)
                                : tape.spacing * static_cast<double> (tape.drawnCount - 1) - 6.0 * scale;
    const auto right = tape.spacing * static_cast<double> (recordCount - 1) + 4.0 * scale;
    if (wholeRing)
        tape.image.clear (tape.image.getBounds());
    drawTapeColumns (layout, static_cast<std::int64_t> (std::floor (left)), static_cast<std::int64_t> (std::ceil (right)),
                     from);
    tape.drawnCount = recordCount;
}

// Columns [firstColumn, endColumn) of the unwrapped tape, which may run over the ring's
// end: each lap of the ring they touch is cleared there and drawn with its own offset.
void FeedbackDisplay::drawTapeColumns (const Layout& layout, std::int64_t firstColumn, std::int64_t endColumn,
                                       std::int64_t from)
{
    const std::int64_t width = tape.image.getWidth();
    for (auto lap = static_cast<std::int64_t> (std::floor (static_cast<double> (firstColumn) / static_cast<double> (width)));
         lap * width < endColumn; ++lap)
    {
        const auto base = lap * width;
        const auto columns = juce::Rectangle<int> (static_cast<int> (firstColumn - base), 0,
                                                   static_cast<int> (endColumn - firstColumn), tape.image.getHeight())
                                 .getIntersection (tape.image.getBounds());
        tape.image.clear (columns);
        juce::Graphics g (tape.image);
        g.reduceClipRegion (columns);
        drawRecords (g, layout, from, static_cast<double> (base));
    }
}

void FeedbackDisplay::drawRecords (juce::Graphics& g, const Layout& layout, std::int64_t from, double base) const
{
    drawSeries (g, layout, from, base, &HistoryPoint::inputDb, false);
    drawSeries (g, layout, from, base, &HistoryPoint::feedbackDb, true);
    drawStateStrip (g, layout, from, base);
}

// In tape pixels: x from the ring's start for a lap that starts at tape column `base`,
// y from the top of the graph area.
void FeedbackDisplay::drawSeries (juce::Graphics& g, const Layout& layout, std::int64_t from, double base,
                                  float HistoryPoint::*level, bool isFeedback) const
{
    const auto scale = tape.scale;
    const auto top = static_cast<float> (tape.area.getY());
    const auto plotTop = (layout.plot.getY() - top) * scale;
    const auto plotBottom = (layout.plot.getBottom() - top) * scale;

    juce::Path line, fill;
    for (auto j = from; j < recordCount; ++j)
    {
        const juce::Point<float> point { static_cast<float> (tape.spacing * static_cast<double> (j) - base),
                                         (levelToY (record (j).*level, layout.plot) - top) * scale };
        if (j == from)
        {
            line.startNewSubPath (point);
            fill.startNewSubPath (point.x, plotBottom);
        }
        else
        {
            line.lineTo (point);
        }
        fill.lineTo (point);
    }
    fill.lineTo (line.getCurrentPosition().x, plotBottom);
    fill.closeSubPath();

    if (isFeedback)
    {
        g.setGradientFill ({ juce::Colour (0x73ff7a2au), 0.0f, plotTop, juce::Colour (0x0dffcf3fu), 0.0f, plotBottom, false });
        g.fillPath (fill);
        g.setColour (tavrin::sunOrange);
        g.strokePath (line, juce::PathStrokeType (2.0f * scale));
    }
    else
    {
        g.setColour (juce::Colour (0x2e2aa7ffu));
        g.fillPath (fill);
        g.setColour (juce::Colour (0xe68fd0ffu));
        g.strokePath (line, juce::PathStrokeType (1.5f * scale));
    }
}

// Each record's segment ends at its curves' point, on whole tape pixels: segments neither
// overlap nor leave a seam, and a strip of one state looks the same wherever it lies.
void FeedbackDisplay::drawStateStrip (juce::Graphics& g, const Layout& layout, std::int64_t from, double base) const
{
    const auto scale = tape.scale;
    const auto y = (layout.strip.getY() - static_cast<float> (tape.area.getY())) * scale;
    const auto edge = [this, base] (std::int64_t j) {
        return static_cast<float> (std::round (tape.spacing * static_cast<double> (j)) - base);
    };
    for (auto j = from; j < recordCount; ++j)
    {
        g.setColour (stripColour (record (j).state));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (edge (j - 1), y, edge (j), y + layout.strip.getHeight() * scale));
    }
}

// The newest record's point lies on or just right of the plot's right edge, and the
// records before the oldest shown one run on to its left edge: a stretch of records that
// all show the same looks the same wherever the tape shifts it.
void FeedbackDisplay::paintTape (juce::Graphics& g, const Layout& layout) const
{
    const auto scale = static_cast<double> (tape.scale);
    const auto newest = std::floor (tape.spacing * static_cast<double> (recordCount - 1));

    const juce::Graphics::ScopedSaveState saved (g);
    juce::RectangleList<int> shown (layout.plot.withTop (static_cast<float> (tape.area.getY()))
                                        .withBottom (layout.plot.getBottom() + 3.0f)
                                        .toNearestInt());
    shown.add (layout.strip.toNearestInt());
    g.reduceClipRegion (shown);
    g.setOpacity (1.0f);

    const auto width = static_cast<double> (tape.image.getWidth());
    const auto first = newest - (layout.plot.getWidth() + 1.0) * scale;
    for (auto lap = std::floor (first / width); lap * width <= newest; ++lap)
        g.drawImageTransformed (tape.image, juce::AffineTransform::translation (static_cast<float> (lap * width - newest), 0.0f)
                                                .scaled (static_cast<float> (1.0 / scale))
                                                .translated (layout.plot.getRight(), static_cast<float> (tape.area.getY())));
}
