// SPDX-License-Identifier: MIT
#pragma once

// Waiting for work on another thread without freezing the windows, and
// timers.

#include <functional>
#include <memory>

#include "application.h"

// A nested loop that handles the windows' events until Quit; the windows
// keep painting meanwhile.
class TEventLoop {
 public:
  TEventLoop();
  ~TEventLoop();
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  // With `user_input` false, clicks and keys wait until the loop ends;
  // the windows still paint.
  void Run(bool user_input = true);
  // Ends Run, or makes the next Run return at once; safe from any thread.
  void Quit();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Calls `task` on the windows' thread once the event being handled is done;
// safe from any thread.
void RunLater(std::function<void()> task);

// Runs `task` on a thread of its own for at most `timeout_ms`, the windows
// painting but taking no input meanwhile; false when it had not finished by
// then. It then goes on alone (a file system that stopped answering holds
// it), so it must own everything it uses.
bool RunBeside(std::function<void()> task, int timeout_ms);

class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;

  // Raises OnTimer after `interval_ms`, and again every `interval_ms` when
  // `repeat`.
  void Start(int interval_ms, bool repeat = true);
  void Stop();
  TNotifyEvent OnTimer;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
