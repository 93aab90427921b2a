// SPDX-License-Identifier: MIT
// What the two threads ask of Linux and other POSIX systems: the processors.
#include "two_threads.h"

#include <fcntl.h>
#include <unistd.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <cstdio>

namespace sorane::detail {

const bool kTwoThreadsMeasured = true;

int CurrentCpu() {
#ifdef __linux__
  return sched_getcpu();
#else
  return -1;
#endif
}

bool ProcessorFree() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
    return false;
  // "0.52 0.58 0.59 2/119 4567": the fourth field counts the tasks ready to
  // run now, this thread among them.
  char text[128];
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // not told: as on a quiet machine
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return true;
  text[n] = '\0';
  long runnable = 0;
  if (std::sscanf(text, "%*s %*s %*s %ld/", &runnable) != 1) return true;
  return runnable < CPU_COUNT(&allowed);
#else
  return true;
#endif
}

void MoveToAnotherCpu() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed)) return;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(here, &elsewhere);
  // Leaving the processor's set moves the thread at once; the set is then
  // given back whole. (A change of the set from outside in the microseconds
  // between the calls would be undone; this is asked twice a file at most.)
  if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) == 0)
    sched_setaffinity(0, sizeof allowed, &allowed);
#endif
}

}  // namespace sorane::detail
