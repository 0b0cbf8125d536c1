// The monotonic clock and the pauses of the hosts on the desktop, their sound devices among them.
//
// Pauses sleep in the kernel until an absolute deadline on CLOCK_MONOTONIC, so they neither
// spin the CPU nor drift when a signal interrupts them: an interrupted sleep simply resumes
// towards the same deadline. The kernel's default timer slack (50 µs) keeps them well under a
// millisecond late.
#pragma once

#include <cstdint>

namespace pm::host {

// Microseconds on CLOCK_MONOTONIC (unaffected by changes to the wall clock).
uint64_t monotonic_us();

// Sleeps until monotonic_us() has reached `deadline_us`; returns at once if it already has.
void sleep_until_us(uint64_t deadline_us);

// Sleeps for `duration_us`; 0 only yields the processor.
void sleep_for_us(uint64_t duration_us);

}  // namespace pm::host
