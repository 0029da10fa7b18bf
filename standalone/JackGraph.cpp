/*
 * Reads and makes JACK connections for the process's other client through a client opened just for
 * that. The constructor looks up the library's functions and opens the client; if either fails,
 * client stays null, connectionsOfOwnPorts gives an empty list and connect gives false. Listing
 * connections first settles the other client's name, which is then cached, and uses it to pick
 * that client's ports out of those on the server.
 */
#include "JackGraph.h"

#include <jack/jack.h>

#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>

// The calls this class makes, looked up in the JACK library when it is first needed.
struct JackGraph::Library
{
    Library()
    {
        // If this fails, the function pointers keep their null initial values, and isComplete
        // tells the constructor not to use them.
        handle = dlopen ("libjack.so.0", RTLD_LAZY);
        if (handle == nullptr)
            return;

        load (clientOpen, "jack_client_open");
        load (clientClose, "jack_client_close");
        load (getClientName, "jack_get_client_name");
        load (getClientPid, "jack_get_client_pid");
        load (getPorts, "jack_get_ports");
        load (portByName, "jack_port_by_name");
        load (portFlags, "jack_port_flags");
        load (allConnections, "jack_port_get_all_connections");
        load (connect, "jack_connect");
        load (free, "jack_free");
        load (setErrorFunction, "jack_set_error_function");
        load (setInfoFunction, "jack_set_info_function");
    }

    template <typename Function>
    void load (Function& function, const char* name)
    {
        // A symbol that the library lacks gives a null pointer here.
        function = reinterpret_cast<Function> (dlsym (handle, name));
    }

    // Everything but the client's pid, which not every JACK implementation offers.
    bool isComplete() const
    {
        return clientOpen != nullptr && clientClose != nullptr && getClientName != nullptr && getPorts != nullptr
               && portByName != nullptr && portFlags != nullptr && allConnections != nullptr && connect != nullptr
               && free != nullptr && setErrorFunction != nullptr && setInfoFunction != nullptr;
    }

    // A null-terminated list of names that the library allocated.
    juce::StringArray names (const char** list) const
    {
        // Takes over the list: the names are copied, then the array is freed with JACK's own
        // function, so the caller must not use it afterwards. A null list, JACK's answer for no
        // matches, gives an empty result.
        juce::StringArray result;
        if (list == nullptr)
            return result;
        for (auto** name = list; *name != nullptr; ++name)
            result.add (juce::String::fromUTF8 (*name));
        free (list);
        return result;
    }

    void* handle = nullptr;
    jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
    int (*clientClose) (jack_client_t*) = nullptr;
    char* (*getClientName) (jack_client_t*) = nullptr;
    int (*getClientPid) (const char*) = nullptr;
    const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
    jack_port_t* (*portByName) (jack_client_t*, const char*) = nullptr;
    int (*portFlags) (const jack_port_t*) = nullptr;
    const char** (*allConnections) (const jack_client_t*, const jack_port_t*) = nullptr;
    int (*connect) (jack_client_t*, const char*, const char*) = nullptr;
    void (*free) (void*) = nullptr;
    void (*setErrorFunction) (void (*) (const char*)) = nullptr;
    void (*setInfoFunction) (void (*) (const char*)) = nullptr;
};

// The static object is loaded by the first graph and shared by later ones, so making a new graph
// for each attempt to rejoin does not load the library again.
JackGraph::JackGraph() : library ([]() -> const Library& {
                             static const Library loaded;
                             return loaded;
                         }())
{
    if (! library.isComplete())
        return;

    // Silenced before the client is opened, since a failed opening would already print.
    library.setErrorFunction ([] (const char*) {});
    library.setInfoFunction ([] (const char*) {});
    jack_status_t status {};
    // JackNoStartServer makes this fail when no server is running, instead of launching one.
    client = library.clientOpen ("Glutwerk-connections", JackNoStartServer, &status);
}

JackGraph::~JackGraph()
{
    if (client != nullptr)
        library.clientClose (client);
}

juce::String JackGraph::ownClientName() const
{
    if (ownClient.isNotEmpty())
        return ownClient;

    // The fallback is cached before the search, so it also stays for later calls when no client
    // matches.
    ownClient = JucePlugin_Name;
    if (library.getClientPid == nullptr)
        return ownClient;

    const auto thisClient = juce::String::fromUTF8 (library.getClientName (client));
    juce::StringArray clients;
    // Null patterns and no flags match every port. "Glutwerk:in_1" yields the client "Glutwerk"; a
    // client without ports does not show up.
    for (const auto& port : library.names (library.getPorts (client, nullptr, nullptr, 0)))
        clients.addIfNotAlreadyThere (port.upToFirstOccurrenceOf (":", false, false));

    // This graph's client has the same pid as the one sought, so it is ruled out by name.
    for (const auto& name : clients)
        if (name != thisClient && library.getClientPid (name.toRawUTF8()) == static_cast<int> (getpid()))
            return ownClient = name;
    return ownClient;
}

std::vector<JackGraph::Connection> JackGraph::connectionsOfOwnPorts() const
{
    std::vector<Connection> connections;
    if (client == nullptr)
        return connections;

    // The colon keeps "Glutwerk" from also matching the ports of "Glutwerk-2".
    const auto prefix = ownClientName() + ":";
    for (const auto& ownPort : library.names (library.getPorts (client, nullptr, nullptr, 0)))
    {
        if (! ownPort.startsWith (prefix))
            continue;

        auto* port = library.portByName (client, ownPort.toRawUTF8());
        if (port == nullptr)
            continue;

        // JACK connects from a source to a destination, so an input port of ours goes second and
        // an output port first.
        const auto isInput = (library.portFlags (port) & JackPortIsInput) != 0;
        for (const auto& other : library.names (library.allConnections (client, port)))
            connections.push_back (isInput ? Connection { other, ownPort } : Connection { ownPort, other });
    }
    return connections;
}

bool JackGraph::connect (const Connection& connection) const
{
    if (client == nullptr)
        return false;

    const auto result = library.connect (client, connection.source.toRawUTF8(), connection.destination.toRawUTF8());
    // EEXIST means the two ports are connected already, which is the result wanted.
    return result == 0 || result == EEXIST;
}
