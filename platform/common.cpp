// SPDX-License-Identifier: MIT
// The parts of the layer that are the same on every system.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "application.h"
#include "controls.h"
#include "directory.h"
#include "event_loop.h"
#include "form.h"
#include "message_box.h"
#include "names.h"

std::string StripAccessKey(const std::string& caption) {
  std::string plain;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;  // "&&" is one "&"
    plain += caption[i];
  }
  return plain;
}

std::string ExceptionText(const std::string& message) {
  // UTF-8 sorts as its code points do: a Japanese sentence gets its "."
  // too, one that ends in "." or "!" does not.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

void TApplication::ShowException(const std::exception& e) {
  ShowMessage(ExceptionText(e.what()), TMsgIcon::Error);
}

void Fire(const TNotifyEvent& handler, TObject* sender) {
  if (!handler) return;
  try {
    handler(sender);
  } catch (const std::exception& e) {
    if (Application) Application->ShowException(e);
  } catch (...) {
    if (Application) Application->ShowException(Exception("Unknown error"));
  }
}

bool TForm::KeyPress(TKey key) {
  TButton* target = nullptr;
  if (key == TKey::Return) {
    // Enter presses the focused button, else the default one.
    target = dynamic_cast<TButton*>(FocusedControl());
    if (!target) target = default_button_;
  } else if (key == TKey::Escape) {
    target = cancel_button_;
  }
  if (!target || !target->Enabled()) return false;
  target->Click();
  return true;
}

bool RunBeside(std::function<void()> task, int timeout_ms) {
  // The thread may outlive this call; the loop lives on this thread's stack
  // and is reached only from it.
  struct Shared {
    std::atomic<bool> done{false};
    TEventLoop* loop = nullptr;
  };
  const auto shared = std::make_shared<Shared>();
  TEventLoop loop;
  shared->loop = &loop;
  std::thread([shared, task = std::move(task)] {
    task();
    shared->done = true;
    RunLater([shared] {
      if (shared->loop) shared->loop->Quit();
    });
  }).detach();
  TTimer timeout;
  timeout.OnTimer = [&loop](TObject*) { loop.Quit(); };
  timeout.Start(timeout_ms, false);
  if (!shared->done) loop.Run(false);
  shared->loop = nullptr;
  return shared->done;
}

bool DirectoryAnswers(const std::string& path, std::string* reason) {
  constexpr int kAnswerMs = 3000;
  struct Outcome {
    std::atomic<bool> enterable{false};
    std::string why;  // written by the task before it ends, read only once it has
  };
  const auto outcome = std::make_shared<Outcome>();
  const bool answered = RunBeside(
      [path, outcome] {
        try {
          if (!CanEnterDirectory(path, &outcome->why)) return;
          EntryNames(path, true);  // what entering it lists
          EntryNames(path, false);
          outcome->enterable = true;
        } catch (const std::exception&) {
          // Out of memory: not enterable.
        }
      },
      kAnswerMs);
  if (answered && outcome->enterable) return true;
  if (reason) *reason = answered ? outcome->why : kNoAnswer;
  return false;
}
