/*
 * Tests the standalone application's shell from three sides: its settings options, the holder it
 * builds around a processor, and the window it opens. The fixtures keep the settings file in a
 * temporary folder made anew for each test, so nothing stored by one test reaches the next. The
 * window tests drive menu entries, file dialogs and key presses directly, then let the message
 * loop run wherever the framework finishes its work asynchronously. Whether a state survived is
 * judged by comparing all parameter values before and after a step.
 */
#include "FootSwitchKeys.h"
#include "GlutwerkProcessor.h"
#include "StandaloneShell.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// Messages, timers and asynchronous updates are delivered on this thread while the loop runs, so a
// test that skips this sees the situation before they took effect.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Normalised values (0 to 1) in the processor's own parameter order, so that two processors of the
// same kind can be compared with ==.
std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

std::vector<float> defaultValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getDefaultValue());
    return values;
}

// Moves every parameter well away from its default (switches flip, choices change),
// so that a restore that misses any one of them shows.
void moveAwayFromDefaults (juce::AudioProcessor& processor)
{
    // The cast to a reference below throws for a parameter without a range, so such a parameter
    // fails the test instead of being passed over.
    for (auto* parameter : processor.getParameters())
    {
        // Through the real value, so that switches and choices land on a legal step.
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        // The target lies at least 0.3 from the default: a default of 0.45 goes to 0.8, one of 0.5
        // to 0.2. A switch that is off (0) aims at 0.8, which snaps to 1.
        const auto away = ranged.getDefaultValue() < 0.5f ? 0.8f : 0.2f;
        ranged.setValueNotifyingHost (ranged.convertTo0to1 (ranged.convertFrom0to1 (away)));
    }
}

// Used between a save and a load: without it, a load that did nothing would leave the saved values
// in place and pass.
void setToDefaults (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// Depth first, a parent before its children; with several matches the first in child order wins.
// The result still belongs to its parent, and is null when nothing matches.
juce::Component* findComponent (juce::Component& root, const std::function<bool (juce::Component&)>& matches)
{
    if (matches (root))
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent (*child, matches))
            return found;
    return nullptr;
}

// The framework uses a desktop's own file dialog (zenity, kdialog) when one is on the
// PATH, and decides that once per process. Its own dialog is the one a test can drive,
// so the decision is taken here with an empty PATH.
void useFrameworkFileChooser()
{
    // The environment belongs to the whole process, so the old value is kept to be put back below.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", "", 1);
    // The return value is dropped on purpose: the call is made so that the framework takes its
    // decision while PATH is empty. It has to come before anything else in the process asks for a
    // file dialog.
    juce::FileChooser::isPlatformDialogAvailable();
    setenv ("PATH", path.toRawUTF8(), 1);
}

// Confirms the file dialog that the window's menu opened, with the file it proposes
// (the holder starts it at "lastStateFile").
void confirmFileDialog()
{
    juce::FileChooserDialogBox* dialog = nullptr;
    // The dialog opens asynchronously. This waits up to 100 times 20 ms, about two seconds, and
    // goes on as soon as the dialog is there.
    for (int attempt = 0; attempt < 100 && dialog == nullptr; ++attempt)
    {
        pump (20);
        // Index 0 is the front modal component. With none open, or one of another type, the cast
        // gives null and the loop tries again.
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }
    // A fatal failure leaves this helper alone: it is recorded, and the calling test continues
    // after the call.
    ASSERT_NE (dialog, nullptr) << "no file dialog opened";
    // 1 is the result of the dialog's own OK button; 0 would count as cancelled.
    dialog->exitModalState (1);
    // The result reaches the dialog's callback through the message loop, so the file is written or
    // read during this wait.
    pump (100);
}

// Gives each test an empty settings file of its own. A test's holder borrows these settings and
// has to be gone before TearDown destroys them.
class StandaloneShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTemporaryFolder ("glutwerk-shell");
        ASSERT_TRUE (folder.isDirectory());
        // The file is named explicitly instead of taken from the options' default location, so the
        // tests leave the settings in the user's home alone.
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("Glutwerk.settings"),
                                                           StandaloneShell::settingsOptions());
    }

    void TearDown() override
    {
        // A PropertiesFile writes unsaved changes when it is destroyed, so it goes first; the
        // other way round it could write into the folder just deleted.
        settings = nullptr;
        folder.deleteRecursively();
    }

    // Stores bytes under the key from which a new holder takes its processor's state. The encoding
    // is JUCE's own, with the byte count in front, so standard Base64 text would not do here.
    void storeFilterState (const void* data, size_t size)
    {
        settings->setValue ("filterState", juce::MemoryBlock (data, size).toBase64Encoding());
    }

    juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
};

// Adds a visible window on top of the settings. It needs a display, and it is built after the
// settings and destroyed before them, because it works on them by reference.
class StandaloneWindowTest : public StandaloneShellTest
{
protected:
    // Once per suite, before the first window exists, because the framework keeps its choice of
    // dialog for the life of the process.
    static void SetUpTestSuite() { useFrameworkFileChooser(); }

    void SetUp() override
    {
        StandaloneShellTest::SetUp();
        // A fatal failure here also keeps the test body from running, so no test goes on with a
        // null window.
        ASSERT_FALSE (juce::Desktop::getInstance().isHeadless()) << "needs a display: run through ctest, which starts Xvfb";
        window = StandaloneShell::createWindow (*settings);
        window->setVisible (true);
        pump (50);
    }

    void TearDown() override
    {
        // The window goes before the base class destroys the settings it uses.
        window = nullptr;
        StandaloneShellTest::TearDown();
    }

    // Asks the window each time, because a reset replaces the processor: a reference kept across
    // one would dangle.
    juce::AudioProcessor& processor() { return *window->getAudioProcessor(); }

    std::unique_ptr<GlutwerkWindow> window;
};

// Menu entries of the window's "Options" button.
enum OptionsMenu
{
    // The numbers must equal the item ids that the window's handleMenuResult acts on; another
    // number would run a different entry or none.
    saveState = 2,
    loadState = 3,
    resetToDefault = 4
};
} // namespace

TEST (StandaloneSettings, AreAPerUserXmlFileNamedAfterTheApplication)
{
    const auto options = StandaloneShell::settingsOptions();
    EXPECT_EQ (options.applicationName, "Glutwerk");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    // With an empty folder name, Linux uses a dot and the application name, which gives the
    // ".Glutwerk" folder in the path expected below.
    EXPECT_EQ (options.folderName, "");
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    // Changes are gathered for three seconds before the file is written.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_EQ (options.getDefaultFile(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".Glutwerk/Glutwerk.settings"));

    EXPECT_EQ (StandaloneShell::applicationName(), "Glutwerk");
    EXPECT_EQ (StandaloneShell::applicationVersion(), "0.1.0");
}

TEST_F (StandaloneShellTest, HolderOpensTheDevicesAsConfigured)
{
    const auto holder = StandaloneShell::createHolder (*settings);

    EXPECT_EQ (holder->settings.get(), settings.get());
    // The holder borrows the settings. If it owned them, they would be deleted twice, by it and by
    // the fixture.
    EXPECT_FALSE (holder->settings.willDeleteObject());
    EXPECT_EQ (holder->options, nullptr);
    // An empty configuration leaves the channel counts to the processor's own buses, hence the two
    // inputs and two outputs below.
    EXPECT_TRUE (holder->channelConfiguration.isEmpty());
    EXPECT_FALSE (holder->autoOpenMidiDevices);
    EXPECT_EQ (holder->getNumInputChannels(), 2);
    EXPECT_EQ (holder->getNumOutputChannels(), 2);
    // Follows from having both inputs and outputs, and is the reason why the input starts muted.
    EXPECT_TRUE (holder->getProcessorHasPotentialFeedbackLoop());
    EXPECT_NE (dynamic_cast<GlutwerkProcessor*> (holder->processor.get()), nullptr);
}

TEST_F (StandaloneShellTest, OffersAlsaFirstAndJack)
{
    const auto holder = StandaloneShell::createHolder (*settings);
    juce::StringArray types;
    for (const auto* type : holder->deviceManager.getAvailableDeviceTypes())
        types.add (type->getTypeName());
    // The comparison covers order and length, so JACK ahead of ALSA fails, and so does a third
    // type.
    EXPECT_EQ (types, juce::StringArray ("ALSA", "JACK"));
}

TEST_F (StandaloneShellTest, InputIsMutedUntilTheUserUnmutesIt)
{
    struct Case
    {
        const char* stored; // nullptr: first start
        bool muted;
    };
    // The cases share one settings file and nothing removes the key again, so the first start has
    // to be the first case.
    for (const auto& c : { Case { nullptr, true }, Case { "0", false }, Case { "1", true } })
    {
        if (c.stored != nullptr)
            settings->setValue ("shouldMuteInput", c.stored);
        // A new holder for each case, since the stored value is read when the holder is created.
        const auto holder = StandaloneShell::createHolder (*settings);
        pump (20); // the holder follows its mute value through an asynchronous listener
        EXPECT_EQ (static_cast<bool> (holder->getMuteInputValue().getValue()), c.muted) << (c.stored ? c.stored : "first start");
        // The Value above serves the user interface, this atomic the audio callback; both have to
        // agree.
        EXPECT_EQ (holder->muteInput.load(), c.muted) << (c.stored ? c.stored : "first start");
    }
}

TEST_F (StandaloneShellTest, StartsWithTheStoredStateAndIgnoresABrokenOne)
{
    // Plays the part of an earlier session: its state is stored, and a new holder has to come up
    // with the same values.
    GlutwerkProcessor previousRun;
    moveAwayFromDefaults (previousRun);
    juce::MemoryBlock state;
    previousRun.getStateInformation (state);
    storeFilterState (state.getData(), state.getSize());
    EXPECT_EQ (parameterValues (*StandaloneShell::createHolder (*settings)->processor), parameterValues (previousRun));

    // The bytes are encoded properly, so decoding succeeds and it falls to the processor to turn
    // them down and keep its defaults.
    const char garbage[] = "not a state block at all";
    storeFilterState (garbage, sizeof (garbage));
    const auto holder = StandaloneShell::createHolder (*settings);
    EXPECT_EQ (parameterValues (*holder->processor), defaultValues (*holder->processor));
}

TEST_F (StandaloneWindowTest, ShowsTheEditorUnderTheFrameworksTitleBar)
{
    EXPECT_EQ (window->getName(), "Glutwerk");
    EXPECT_EQ (window->getBackgroundColour(),
               juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    ASSERT_NE (window->getCloseButton(), nullptr);
    ASSERT_NE (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    EXPECT_GT (window->getCloseButton()->getX(), window->getWidth() / 2) << "buttons on the right";

    // Searched by its text through the whole window, so the test doesn't depend on where in the
    // component tree the button sits.
    const auto* options = findComponent (*window, [] (juce::Component& c) {
        auto* button = dynamic_cast<juce::TextButton*> (&c);
        return button != nullptr && button->getButtonText() == "Options";
    });
    EXPECT_NE (options, nullptr);
    EXPECT_NE (processor().getActiveEditor(), nullptr);
    // isShowing also requires every parent to be visible, so a hidden window or content component
    // fails here too.
    EXPECT_TRUE (processor().getActiveEditor()->isShowing());
}

TEST_F (StandaloneWindowTest, FirstStartShowsTheMutedInputNotice)
{
    // The settings are empty, which makes this a first start. The text has to match the
    // framework's wording exactly.
    const auto* notice = findComponent (*window, [] (juce::Component& c) {
        auto* label = dynamic_cast<juce::Label*> (&c);
        return label != nullptr && label->getText() == "Audio input is muted to avoid feedback loop";
    });
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->isShowing());
}

TEST_F (StandaloneWindowTest, SavedStateFileHoldsTheStateBlockAndRestoresEveryParameter)
{
    const auto file = folder.getChildFile ("saved.state");
    // The dialog proposes this path, so confirming it is enough for saving and for loading. The
    // file doesn't exist yet.
    settings->setValue ("lastStateFile", file.getFullPathName());
    moveAwayFromDefaults (processor());
    const auto saved = parameterValues (processor());

    window->handleMenuResult (saveState);
    confirmFileDialog();

    juce::MemoryBlock expected, written;
    processor().getStateInformation (expected);
    ASSERT_TRUE (file.loadFileAsData (written)) << "no state file written";
    EXPECT_EQ (written, expected);
    // The four characters open the header that JUCE's copyXmlToBinary puts in front of the XML.
    EXPECT_EQ (written.toString().substring (0, 4), "VC2!");

    setToDefaults (processor());
    window->handleMenuResult (loadState);
    confirmFileDialog();
    EXPECT_EQ (parameterValues (processor()), saved);
}

TEST_F (StandaloneWindowTest, LoadingAFileThatIsNoStateChangesNothingAndSaysNothing)
{
    const auto file = folder.getChildFile ("notes.txt");
    // Well-formed XML that looks like a state but lacks the binary header, so it has to be refused
    // even though its content is readable.
    ASSERT_TRUE (file.replaceWithText ("<GLUTWERK><PARAM id=\"onset\" value=\"2000\"/></GLUTWERK>"));
    settings->setValue ("lastStateFile", file.getFullPathName());
    moveAwayFromDefaults (processor());
    const auto before = parameterValues (processor());

    window->handleMenuResult (loadState);
    confirmFileDialog();

    EXPECT_EQ (parameterValues (processor()), before);
    // Zero also shows that the file dialog itself has closed.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "a message box is open";
}

TEST_F (StandaloneWindowTest, ResetToDefaultStateStartsAFreshProcessor)
{
    moveAwayFromDefaults (processor());
    // Puts a state into the settings, so that its absence after the reset means something.
    window->pluginHolder->savePluginState();
    ASSERT_TRUE (settings->containsKey ("filterState"));

    window->handleMenuResult (resetToDefault);

    // Both calls reach the new processor. No pump comes before them: the reset has to be complete
    // when handleMenuResult returns.
    EXPECT_EQ (parameterValues (processor()), defaultValues (processor()));
    EXPECT_FALSE (settings->containsKey ("filterState"));
    ASSERT_NE (processor().getActiveEditor(), nullptr);
    EXPECT_TRUE (processor().getActiveEditor()->isShowing());
}

TEST_F (StandaloneWindowTest, InputChoiceInTheOptionsMenuIsStoredAndSurvivesAReset)
{
    // A tone on input 1 alone, as a guitar plugged into the first input gives it.
    const auto playInput1 = [this] {
        // Fetched on each call, because the reset below replaces the processor.
        auto& p = processor();
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        // 0.05 radians per sample is about 382 Hz at 48 kHz, so the block holds two full cycles
        // and the peak comes near 0.25. Channel 1 stays silent.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return std::pair { buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256) };
    };

    EXPECT_FALSE (settings->getBoolValue (StandaloneShell::guitarOnInput1Key, false)) << "a stereo input by default";
    EXPECT_FLOAT_EQ (playInput1().second, 0.0f) << "a stereo input keeps input 1 on output 1";

    window->chooseMenuItem (GlutwerkWindow::guitarOnInput1Item);
    EXPECT_TRUE (settings->getBoolValue (StandaloneShell::guitarOnInput1Key, false));
    auto [left, right] = playInput1();
    EXPECT_NEAR (right, left, 1.0e-6f) << "the guitar on both outputs";

    window->chooseMenuItem (GlutwerkWindow::resetItem);
    // Assigns to the same two names; the values now come from the processor made by the reset.
    std::tie (left, right) = playInput1();
    EXPECT_NEAR (right, left, 1.0e-6f) << "the new processor plays the stored choice";

    window->chooseMenuItem (GlutwerkWindow::stereoInputItem);
    // The fallback is true here, so a missing key fails: going back to stereo has to be stored as
    // an explicit false.
    EXPECT_FALSE (settings->getBoolValue (StandaloneShell::guitarOnInput1Key, true));
    EXPECT_FLOAT_EQ (playInput1().second, 0.0f);
}

TEST_F (StandaloneWindowTest, FootSwitchKeysWorkWhateverHasTheFocus)
{
    // Keys are handed to the native window's peer, where real ones arrive, so the framework's
    // routing by focus is part of the test.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    auto& apvts = dynamic_cast<GlutwerkProcessor&> (processor()).apvts;
    const auto isOn = [&apvts] (const char* id) { return apvts.getRawParameterValue (id)->load() > 0.5f; };

    // A knob's value box being typed into takes every key it can use, Page Down too.
    auto* valueBox = dynamic_cast<juce::Label*> (findComponent (*window, [] (juce::Component& c) {
        return dynamic_cast<juce::Label*> (&c) != nullptr && dynamic_cast<juce::Slider*> (c.getParentComponent()) != nullptr;
    }));
    ASSERT_NE (valueBox, nullptr);
    auto* choice = dynamic_cast<juce::ComboBox*> (findComponent (*window, [] (juce::Component& c) {
        return dynamic_cast<juce::ComboBox*> (&c) != nullptr;
    }));
    ASSERT_NE (choice, nullptr);

    const std::pair<const char*, std::function<void()>> focusCases[] = {
        { "nothing focused", [] { juce::Component::unfocusAllComponents(); } },
        { "a choice box", [choice] { choice->grabKeyboardFocus(); } },
        { "a value box being typed into", [valueBox] { valueBox->showEditor(); } },
    };

    // Each round leaves "active" as it found it but "hold" flipped, so both are read afresh at the
    // start of the next.
    for (const auto& [focus, giveFocus] : focusCases)
    {
        giveFocus();
        pump (50); // the focus is announced asynchronously
        // For the value box this is the text editor that showEditor opened, not the label.
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        const auto activeBefore = isOn ("active"), holdBefore = isOn ("hold");

        // With "active" off at the start: the press turns it on, the second press without a
        // release counts as a repeat and leaves it on, and after the release the last press turns
        // it off.
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (FootSwitchKeys::feedbackKey))) << focus;
        EXPECT_NE (isOn ("active"), activeBefore) << focus;
        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (FootSwitchKeys::feedbackKey))) << focus;
        EXPECT_NE (isOn ("active"), activeBefore) << focus << ": a repeat of a held key switched again";
        peer->handleKeyUpOrDown (false);

        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (FootSwitchKeys::holdKey))) << focus;
        EXPECT_NE (isOn ("hold"), holdBefore) << focus;
        peer->handleKeyUpOrDown (false);

        EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (FootSwitchKeys::feedbackKey))) << focus;
        EXPECT_EQ (isOn ("active"), activeBefore) << focus << ": pressed again after a release";
        peer->handleKeyUpOrDown (false);
        // Switching must not take the focus away, or typing a value would be cut short by a foot
        // switch.
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), focused) << focus;
    }
}
