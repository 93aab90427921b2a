// SPDX-License-Identifier: MIT
// Nested loops, work handed back to the windows' thread and timers, on Qt's
// own loop. RunBeside is the same everywhere (common.cpp).
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "event_loop.h"

class TEventLoop::Impl {
 public:
  QEventLoop loop;
};

TEventLoop::TEventLoop() : impl_(std::make_unique<Impl>()) {}
TEventLoop::~TEventLoop() = default;

void TEventLoop::Run(bool user_input) {
  impl_->loop.exec(user_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void TEventLoop::Quit() {
  // Queued, so that a Quit before Run still ends it.
  QMetaObject::invokeMethod(&impl_->loop, [loop = &impl_->loop] { loop->quit(); },
                            Qt::QueuedConnection);
}

void RunLater(std::function<void()> task) {
  QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

class TTimer::Impl {
 public:
  QTimer timer;
};

TTimer::TTimer() : impl_(std::make_unique<Impl>()) {
  QObject::connect(&impl_->timer, &QTimer::timeout, [this] { Fire(OnTimer, this); });
}
TTimer::~TTimer() = default;

void TTimer::Start(int interval_ms, bool repeat) {
  impl_->timer.setSingleShot(!repeat);
  impl_->timer.start(interval_ms);
}

void TTimer::Stop() { impl_->timer.stop(); }
