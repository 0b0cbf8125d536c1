// Kernel services: tones and pauses.
//
// Both calls block the calling thread and handle no message meanwhile; the host does the
// waiting (a real sound device and clock, or the headless host's virtual clock). Only the
// arguments are checked here.
#include "pm.h"

#include "host/host.h"

// The window services' message trace, when linked in, tells each tone.
extern "C" void tamsel_trace_beep(ULONG frequency, ULONG duration) __attribute__((weak));

namespace {
constexpr ULONG kLowestFrequency = 1;
constexpr ULONG kHighestFrequency = 32767;
}  // namespace

extern "C" APIRET APIENTRY DosBeep(ULONG frequency, ULONG duration) {
    if (frequency < kLowestFrequency || frequency > kHighestFrequency) {
        return ERROR_INVALID_FREQUENCY;
    }
    if (duration == 0) {
        return NO_ERROR;
    }
    if (tamsel_trace_beep) tamsel_trace_beep(frequency, duration);
    // A host without sound keeps the time silently and has said so once; the beep is still
    // what the caller asked for, so it is not an error here.
    pm::host::instance().play_tone(frequency, duration);
    return NO_ERROR;
}

extern "C" APIRET APIENTRY DosSleep(ULONG milliseconds) {
    pm::host::instance().sleep_us(uint64_t{milliseconds} * 1000);
    return NO_ERROR;
}
