#pragma once

#include "JackGraph.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>
#include <vector>

// Keeps a run with --jack in the JACK graph. Four times a second it looks at the
// framework's JACK device. When the server has gone away it says so at once, on
// standard error and in the window's status line, and closes the dead device. It then
// waits for the server to return with the clients the device was opened on, joins it
// again under the same name with the same ports, and makes the connections again that
// those ports had before the server went away, as far as their other ends exist.
//
// While joined it remembers the connections as they were a tick before the latest,
// because a server that is stopped may drop them a moment before the device hears of
// it. Message thread only.
class JackSession : private juce::Timer
{
public:
    // showNotice: puts a text in the window's status line; an empty text takes it away.
    JackSession (juce::StandalonePluginHolder& holderThatJoined, std::function<void (const juce::String&)> showNotice);
    ~JackSession() override;

    static const char* const lostNotice;

private:
    void timerCallback() override;
    bool deviceIsOpen() const;
    void rememberConnections();
    void leave();
    void tryToJoinAgain();

    juce::StandalonePluginHolder& holder;
    std::function<void (const juce::String&)> showNotice;
    juce::String inputDevice, outputDevice; // the JACK clients the device was opened on
    std::unique_ptr<JackGraph> graph;
    std::vector<JackGraph::Connection> connections, latestConnections;
    bool joined = true;

    JUCE_DECLARE_NON_COPYABLE (JackSession)
};
