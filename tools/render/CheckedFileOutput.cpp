/*
 * Writes straight to a POSIX descriptor and remembers the first failure in status. From then on
 * write, setPosition and sync touch the file no more and report failure, so a caller can check
 * once, with sync, before destroying the object.
 */
#include "CheckedFileOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CheckedFileOutput::CheckedFileOutput (const juce::File& file)
    : descriptor (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
{
    if (descriptor < 0)
        fail();
}

CheckedFileOutput::~CheckedFileOutput()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::Result CheckedFileOutput::sync()
{
    if (status.wasOk() && ::fsync (descriptor) != 0)
        fail();
    return status;
}

bool CheckedFileOutput::setPosition (juce::int64 newPosition)
{
    return status.wasOk() && (::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) >= 0 || fail());
}

juce::int64 CheckedFileOutput::getPosition()
{
    return descriptor >= 0 ? static_cast<juce::int64> (::lseek (descriptor, 0, SEEK_CUR)) : -1;
}

bool CheckedFileOutput::write (const void* data, size_t numBytes)
{
    // The system may take only part of the data: if it takes 60 of 100 bytes, the next round
    // offers the other 40 and meets the error, if any.
    for (auto* bytes = static_cast<const char*> (data); status.wasOk() && numBytes > 0;)
    {
        const auto written = ::write (descriptor, bytes, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail();
        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }
    return status.wasOk();
}

// Keeps the first failure: a later one is most likely its consequence.
bool CheckedFileOutput::fail()
{
    if (status.wasOk())
        status = juce::Result::fail (std::strerror (errno != 0 ? errno : ENOSPC));
    return false;
}
