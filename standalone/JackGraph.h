#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A client of its own on the JACK server, with no ports, for what the framework's JACK
// device does not offer: the connections of the application's ports, and making them.
// The JACK library is opened at run time, as the framework opens it, so the
// application runs without it; without the library or a server the graph is closed.
// Opening it also keeps the library from printing to standard error each time it
// fails to reach a server. Message thread only.
class JackGraph
{
public:
    JackGraph();
    ~JackGraph();

    bool isOpen() const noexcept { return client != nullptr; }

    struct Connection
    {
        juce::String source, destination; // full port names, "client:port"
        bool operator== (const Connection& other) const { return source == other.source && destination == other.destination; }
    };

    // The connections of every port of this process's other JACK client, the one the
    // framework's device opened ("Glutwerk" unless that name was taken). That client
    // must exist when this is first asked.
    std::vector<Connection> connectionsOfOwnPorts() const;

    // False if either port does not exist or JACK refuses.
    bool connect (const Connection&) const;

private:
    juce::String ownClientName() const;

    struct Library;
    const Library& library;
    struct _jack_client* client = nullptr;
    mutable juce::String ownClient; // found when first needed

    JUCE_DECLARE_NON_COPYABLE (JackGraph)
};
