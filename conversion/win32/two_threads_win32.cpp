// SPDX-License-Identifier: MIT
// What the two threads ask of Windows: nothing, as one thread converts here.
#include "two_threads.h"

namespace sorane::detail {

const bool kTwoThreadsMeasured = false;  // not measured here: one thread, as before

// One thread converts here (kTwoThreadsMeasured), so nothing is asked.
int CurrentCpu() { return -1; }
bool ProcessorFree() { return false; }
void MoveToAnotherCpu() {}

}  // namespace sorane::detail
