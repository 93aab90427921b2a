// SPDX-License-Identifier: MIT
// The message loop, nested loops, work handed back to the windows' thread
// and timers, on the Win32 API: a message-only window runs RunLater's work
// and the timers. RunBeside is the same everywhere (common.cpp).
#include <windows.h>

#include <mutex>

#include "event_loop.h"
#include "win32.h"

namespace {

// Pumps messages for the windows' thread and runs queued tasks and timers through one hidden
// window. RunLater adds a task under the mutex and posts kRunLater, on which HiddenProc empties
// the queue with RunTasks. Timers share the same window: WM_TIMER carries an id that leads through
// the backend's `timers` map to its TTimer. TEventLoop::Run pumps until Quit sets its flag or
// WM_QUIT arrives. A task queued before the hidden window exists posts nothing and waits for the
// next kRunLater.
constexpr UINT kRunLater = WM_APP + 1;

void RunTasks() {
  for (;;) {
    std::function<void()> task;
    {
      // The mutex is held only while a task is taken out, not while it runs, so a task may call
      // RunLater itself without a deadlock.
      Win32Data& data = Backend();
      std::lock_guard<std::mutex> lock(data.tasks_mutex);
      if (data.tasks.empty()) return;
      task = std::move(data.tasks.front());
      data.tasks.pop_front();
    }
    Fire([&](TObject*) { task(); }, nullptr);
  }
}

LRESULT CALLBACK HiddenProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kRunLater) {
    RunTasks();
    return 0;
  }
  if (msg == WM_TIMER) {
    const auto timer = Backend().timers.find(w);
    // KillTimer leaves a WM_TIMER that is already queued, so an id may arrive after its timer
    // stopped; it then has no entry here.
    if (timer != Backend().timers.end()) {
      TTimer* owner = timer->second.timer;
      // Stopped before the handler runs, so that OnTimer can start the timer again. Stop erases
      // the map entry, so `timer` must not be used after it.
      if (!timer->second.repeat) owner->Stop();
      Fire(owner->OnTimer, owner);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

void OpenHiddenWindow() {
  HWND& hidden = Backend().hidden;
  hidden = CreateWindowExW(0, kHiddenClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hidden, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HiddenProc));
}

void CloseHiddenWindow() {
  Win32Data& data = Backend();
  {
    std::lock_guard<std::mutex> lock(data.tasks_mutex);
    data.tasks.clear();
  }
  if (data.hidden) DestroyWindow(data.hidden);
  data.hidden = nullptr;
}

class TTimer::Impl {
 public:
  UINT_PTR id = 0;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>()) {}
TTimer::~TTimer() { Stop(); }

void TTimer::Start(int interval_ms, bool repeat) {
  Stop();
  Win32Data& data = Backend();
  impl_->id = data.next_timer++;
  data.timers[impl_->id] = {this, repeat};
  SetTimer(data.hidden, impl_->id, static_cast<UINT>(interval_ms < 1 ? 1 : interval_ms), nullptr);
}

void TTimer::Stop() {
  if (!impl_->id) return;
  KillTimer(Backend().hidden, impl_->id);
  Backend().timers.erase(impl_->id);
  impl_->id = 0;
}

void RunLater(std::function<void()> task) {
  Win32Data& data = Backend();
  {
    std::lock_guard<std::mutex> lock(data.tasks_mutex);
    data.tasks.push_back(std::move(task));
  }
  if (data.hidden) PostMessageW(data.hidden, kRunLater, 0, 0);
}

void WakeLoop() {
  if (HWND hidden = Backend().hidden) PostMessageW(hidden, WM_NULL, 0, 0);
}

class TEventLoop::Impl {
 public:
  std::atomic<bool> quit{false};
};

TEventLoop::TEventLoop() : impl_(std::make_unique<Impl>()) {}
TEventLoop::~TEventLoop() = default;

void TEventLoop::Run(bool user_input) {
  // The exchange clears the flag as it reads it: a Quit made before Run ends that Run at once, and
  // the loop can be run again afterwards.
  while (!impl_->quit.exchange(false))
    if (!(user_input ? PumpMessage() : PumpMessageButInput())) break;
}

void TEventLoop::Quit() {
  impl_->quit = true;
  WakeLoop();
}

bool PumpMessage() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
    PostQuitMessage(static_cast<int>(msg.wParam));  // for the loops outside
    return false;
  }
  TForm::Impl* form = TForm::Impl::Containing(msg.hwnd);
  if (form && form->PreTranslate(msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

bool PumpMessageButInput() {
  // Clicks and keys stay queued for later; painting, timers, posted work
  // and messages sent by other threads are handled.
  MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE,
                              QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE | QS_HOTKEY,
                              MWMO_INPUTAVAILABLE);
  MSG msg;
  // These flags cover the kinds waited for above (PM_QS_POSTMESSAGE includes timers and hot keys).
  // A kind waited for but not removed here would make the wait return at once, over and over.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}
