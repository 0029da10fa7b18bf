#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

// The guitar and the recorder of the JACK test: a client that plays a steady sine on its
// port "tone_1" and silence on "tone_2", and records its ports "record_1" and
// "record_2" once asked to.
class JackTestClient
{
public:
    static constexpr const char* clientName = "glutwerk-test";

    JackTestClient (const std::string& serverName, double toneHz, float toneAmplitude, double recordSeconds);
    ~JackTestClient();

    bool isOpen() const { return client != nullptr; }
    double sampleRate() const;

    static std::string port (const char* shortName) { return std::string (clientName) + ":" + shortName; }
    bool hasPort (const std::string& fullName) const;
    bool connect (const std::string& source, const std::string& destination);
    std::vector<std::string> connectionsOf (const std::string& fullName) const;

    void startRecording() { recording.store (true); }
    double recordedSeconds() const;
    // What port record_1 (0) or record_2 (1) has recorded so far.
    std::vector<float> recorded (int index) const;

private:
    static int process (jack_nframes_t numFrames, void* self);
    void process (jack_nframes_t numFrames);

    jack_client_t* client = nullptr;
    std::array<jack_port_t*, 2> tones {};
    std::array<jack_port_t*, 2> records {};

    double phase = 0.0;
    double phaseStep = 0.0;
    float amplitude = 0.0f;

    std::atomic<bool> recording { false };
    std::array<std::vector<float>, 2> recordings;
    std::atomic<size_t> recordedCount { 0 };
};
