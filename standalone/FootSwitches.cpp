/*
 * Queues controller messages on the MIDI thread and acts on them on the message thread, where they
 * end as changes of processor parameters. Only the queue is shared between the threads and needs
 * the lock; the pedal states belong to the message thread.
 */
#include "FootSwitches.h"

namespace
{
bool isDown (const juce::MidiMessage& message)
{
    return message.getControllerValue() >= 64;
}
} // namespace

FootSwitches::FootSwitches (juce::StandalonePluginHolder& holderToControl)
    : holder (holderToControl)
{
    // The empty identifier asks for messages from all enabled inputs.
    holder.deviceManager.addMidiInputDeviceCallback ({}, this);
}

FootSwitches::~FootSwitches()
{
    // The callback goes first, so that no new message can trigger an update after the cancel.
    holder.deviceManager.removeMidiInputDeviceCallback ({}, this);
    cancelPendingUpdate();
}

void FootSwitches::handleMessage (const juce::MidiMessage& message)
{
    if (! message.isController() || message.getChannel() < 1)
        return;

    const auto channel = static_cast<size_t> (message.getChannel() - 1);
    const auto down = isDown (message);

    if (message.getControllerNumber() == holdController)
    {
        // "hold" follows the pedal: the values 127, 127, 0 switch it on, do nothing, then switch
        // it off.
        if (down != holdPedalDown[channel])
            setSwitch ("hold", down);
        holdPedalDown[channel] = down;
    }
    else if (message.getControllerNumber() == feedbackController)
    {
        // Only the press acts: 127, 0, 127 toggles twice.
        if (down && ! feedbackPedalDown[channel])
            toggleFeedback();
        feedbackPedalDown[channel] = down;
    }
}

void FootSwitches::toggleFeedback() { toggle ("active"); }

void FootSwitches::toggleHold() { toggle ("hold"); }

void FootSwitches::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isController())
        return;

    const juce::ScopedLock lock (pendingLock);
    pending.push_back (message);
    triggerAsyncUpdate();
}

void FootSwitches::handleAsyncUpdate()
{
    // Swapping keeps the lock short, so the MIDI thread does not wait while parameters change.
    // Several triggers may merge into one update, hence the whole queue is taken.
    std::vector<juce::MidiMessage> messages;
    {
        const juce::ScopedLock lock (pendingLock);
        messages.swap (pending);
    }

    for (const auto& message : messages)
        handleMessage (message);
}

void FootSwitches::setSwitch (const char* parameterId, bool on)
{
    if (auto* target = parameter (parameterId))
    {
        target->beginChangeGesture();
        target->setValueNotifyingHost (on ? 1.0f : 0.0f);
        target->endChangeGesture();
    }
}

void FootSwitches::toggle (const char* parameterId)
{
    // getValue() is normalised to 0 to 1, so below 0.5 means off.
    if (auto* target = parameter (parameterId))
        setSwitch (parameterId, target->getValue() < 0.5f);
}

juce::RangedAudioParameter* FootSwitches::parameter (const char* parameterId) const
{
    if (holder.processor == nullptr)
        return nullptr;

    for (auto* candidate : holder.processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate); ranged != nullptr && ranged->getParameterID() == parameterId)
            return ranged;

    return nullptr;
}
