// SPDX-License-Identifier: MIT
#pragma once

// A process that a Windows test starts, in a job of its own: one that has
// not ended in its time is ended with everything it started (the job kills
// them all), so that a hang is a plain failure within seconds, and nothing
// the test started outlives it.

#include <windows.h>

#include <string>

namespace sorane::test {

// The exit status of a child that was ended for running past its time.
constexpr DWORD kHung = 999;

class JobChild {
 public:
  JobChild() = default;
  ~JobChild() {
    if (started_) {
      Kill();
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
    if (job_) CloseHandle(job_);
  }
  JobChild(const JobChild&) = delete;
  JobChild& operator=(const JobChild&) = delete;

  // CreateProcessW's arguments; the process is put in the job before it runs.
  bool Start(std::wstring command, const wchar_t* dir, STARTUPINFOW* startup,
             BOOL inherit_handles = TRUE, DWORD flags = 0) {
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit_handles,
                              flags | CREATE_SUSPENDED, nullptr, dir, startup, &process_);
    if (!started_) return false;
    // Where jobs cannot nest (before Windows 8), the child alone is ended.
    if (job_ && !AssignProcessToJobObject(job_, process_.hProcess)) {
      CloseHandle(job_);
      job_ = nullptr;
    }
    ResumeThread(process_.hThread);
    return true;
  }

  bool started() const { return started_; }
  HANDLE process() const { return process_.hProcess; }
  DWORD id() const { return process_.dwProcessId; }
  bool Running() const {
    return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }

  // The exit status; kHung when it still ran after `limit_ms` (it is ended
  // then), kHung + 1 when it never started.
  DWORD Wait(DWORD limit_ms) {
    if (!started_) return kHung + 1;
    if (WaitForSingleObject(process_.hProcess, limit_ms) != WAIT_OBJECT_0) Kill();
    DWORD status = kHung;
    if (!GetExitCodeProcess(process_.hProcess, &status) || status == STILL_ACTIVE) status = kHung;
    return status;
  }

  // Ends the child and all it started, and waits (a little) for it.
  void Kill() {
    if (job_) TerminateJobObject(job_, kHung);
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, kHung);
    }
    WaitForSingleObject(process_.hProcess, 10000);
  }

 private:
  HANDLE job_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

}  // namespace sorane::test
