// Kernel services: tones and pauses.
//
// Both calls block the calling thread and handle no message meanwhile; the host does the
// waiting (a real sound device and clock, or the headless host's virtual clock). Only the
// arguments are checked here, and a pause is made to start after the sound before it.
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

// A pause that starts while a tone still sounds (DosBeep may return before its tone ends)
// counts from the tone's end: what the program shows after it comes as late as it would have
// had DosBeep returned only once its tone had been heard.
extern "C" APIRET APIENTRY DosSleep(ULONG milliseconds) {
    pm::host::Host& host = pm::host::instance();
    const uint64_t until = host.wait_until_heard() + uint64_t{milliseconds} * 1000;
    const uint64_t now = host.now_us();
    host.sleep_us(until > now ? until - now : 0);
    return NO_ERROR;
}
