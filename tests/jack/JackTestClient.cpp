/*
 * Generates the tone and fills the recordings on JACK's own thread, in process(), while the test
 * calls the other methods from its thread. The two meet in two atomics: the test sets recording,
 * and the callback publishes in recordedCount how many samples are complete. If the client cannot
 * be opened or activated, client is null, so callers check isOpen() before they ask for ports or
 * connections.
 */
#include "JackTestClient.h"

#include <algorithm>
#include <cmath>

JackTestClient::JackTestClient (const std::string& serverName, double toneHz, float toneAmplitude, double recordSeconds)
    : amplitude (toneAmplitude)
{
    jack_status_t status {};
    client = jack_client_open (clientName, static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status,
                               serverName.c_str());
    if (client == nullptr)
        return;

    const auto rate = sampleRate();
    phaseStep = 2.0 * 3.14159265358979323846 * toneHz / rate;
    // Sized in full here because process() writes in place and must not allocate on JACK's thread.
    // 30 s at 48000 Hz makes 1440000 samples per channel.
    for (auto& recording : recordings)
        recording.resize (static_cast<size_t> (recordSeconds * rate));

    tones = { jack_port_register (client, "tone_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0),
              jack_port_register (client, "tone_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0) };
    records = { jack_port_register (client, "record_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0),
                jack_port_register (client, "record_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) };

    // Ports, buffers and phase step are ready by now, as JACK may call process() as soon as the
    // client is active.
    jack_set_process_callback (client, process, this);
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackTestClient::~JackTestClient()
{
    if (client != nullptr)
        jack_client_close (client);
}

double JackTestClient::sampleRate() const
{
    return client != nullptr ? static_cast<double> (jack_get_sample_rate (client)) : 0.0;
}

bool JackTestClient::hasPort (const std::string& fullName) const
{
    return jack_port_by_name (client, fullName.c_str()) != nullptr;
}

bool JackTestClient::connect (const std::string& source, const std::string& destination)
{
    // Also false if the two ports are connected already: jack_connect then returns EEXIST, not 0.
    return jack_connect (client, source.c_str(), destination.c_str()) == 0;
}

std::vector<std::string> JackTestClient::connectionsOf (const std::string& fullName) const
{
    std::vector<std::string> names;
    if (auto* port = jack_port_by_name (client, fullName.c_str()))
    {
        if (const auto** connections = jack_port_get_all_connections (client, port))
        {
            for (auto** name = connections; *name != nullptr; ++name)
                names.emplace_back (*name);
            jack_free (connections);
        }
    }
    return names;
}

double JackTestClient::recordedSeconds() const
{
    return static_cast<double> (recordedCount.load()) / sampleRate();
}

std::vector<float> JackTestClient::recorded (int index) const
{
    const auto& recording = recordings[static_cast<size_t> (index)];
    // The acquire pairs with the release in process(): samples below this count are fully written,
    // and later callbacks write behind them, so the copy needs no lock.
    return { recording.begin(), recording.begin() + static_cast<std::ptrdiff_t> (recordedCount.load (std::memory_order_acquire)) };
}

int JackTestClient::process (jack_nframes_t numFrames, void* self)
{
    static_cast<JackTestClient*> (self)->process (numFrames);
    return 0;
}

void JackTestClient::process (jack_nframes_t numFrames)
{
    auto* tone = static_cast<float*> (jack_port_get_buffer (tones[0], numFrames));
    auto* silence = static_cast<float*> (jack_port_get_buffer (tones[1], numFrames));
    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        tone[i] = amplitude * static_cast<float> (std::sin (phase));
        // Wrapped at a full turn so that the phase stays small and keeps its precision. 82.41 Hz
        // at 48000 Hz adds about 0.0108 per sample.
        phase = std::fmod (phase + phaseStep, 2.0 * 3.14159265358979323846);
        silence[i] = 0.0f;
    }

    if (! recording.load())
        return;

    const auto start = recordedCount.load (std::memory_order_relaxed);
    // Cuts the last block to the room left. With 1440000 samples and blocks of 1024, 1406 blocks
    // fit whole, the next stores 256 samples, and from then on count is 0 and the recording stays
    // as it is.
    const auto count = std::min (static_cast<size_t> (numFrames), recordings[0].size() - start);
    for (size_t channel = 0; channel < records.size(); ++channel)
    {
        const auto* input = static_cast<const float*> (jack_port_get_buffer (records[channel], numFrames));
        std::copy (input, input + count, recordings[channel].begin() + static_cast<std::ptrdiff_t> (start));
    }
    recordedCount.store (start + count, std::memory_order_release);
}
