// SPDX-License-Identifier: MIT
// A form's layout on the Win32 API: its frame from the designed client
// size at its monitor's dpi, laid out again when the dpi changes; the tab
// order, the first focus and where it is first shown.
#include <windows.h>

#include <algorithm>

#include "application.h"
#include "win32.h"

void TForm::Impl::ApplyBorder() {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD ex_style = WS_EX_CONTROLPARENT;
  if (border == TBorderStyle::Single)
    style |= WS_MINIMIZEBOX;
  else
    ex_style |= WS_EX_DLGMODALFRAME;  // no icon in the caption, as dialogs have
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
               border == TBorderStyle::Single
                   ? reinterpret_cast<LPARAM>(ProgramIcon(SystemMetricForDpi(SM_CXSMICON, dpi)))
                   : 0);
  const bool visible = IsWindowVisible(hwnd);
  SetWindowLongPtrW(hwnd, GWL_STYLE, style | (visible ? WS_VISIBLE : 0));
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex_style);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ApplySize();
}

void TForm::Impl::ApplySize() {
  const int width = Scaled(client_width, dpi), height = Scaled(client_height, dpi);
  RECT frame{0, 0, width, height};
  AdjustFrameForDpi(frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                    GetMenu(hwnd) != nullptr,
                    static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A menu bar that wraps onto a second line takes from the client area.
  RECT client;
  GetClientRect(hwnd, &client);
  const int short_by = height - (client.bottom - client.top);
  if (short_by != 0)
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + short_by,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Impl::ApplyFormFont() {
  for (NativeControl* control : controls) {
    control->ApplyFont();
    control->Layout();
  }
}

void TForm::Impl::PrepareFirstShow() {
  // The dialog manager goes through the controls in their z-order: the tab
  // order, each label right before the control its access key leads to.
  HWND after = HWND_TOP;
  const auto place = [&](HWND child) {
    SetWindowPos(child, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = child;
  };
  for (const auto& [order, control] : TabOrder()) {
    NativeControl* native = NativeOf(control);
    if (!native || !native->Handle()) continue;
    if (native->label_for) {
      NativeControl* label = NativeOf(native->label_for);
      if (label && GetParent(label->Handle()) == GetParent(native->Handle())) place(label->Handle());
    }
    SetWindowLongPtrW(native->Handle(), GWL_STYLE,
                      GetWindowLongPtrW(native->Handle(), GWL_STYLE) | WS_TABSTOP);
    if (GetParent(native->Handle()) == hwnd) place(native->Handle());
  }
  for (NativeControl* control : controls) control->FormShown();
}

void TForm::Impl::Center(HWND on) {
  RECT frame, area;
  GetWindowRect(hwnd, &frame);
  if (on && IsWindowVisible(on) && !IsIconic(on)) {
    GetWindowRect(on, &area);
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(on ? on : hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
  }
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int left = area.left + (area.right - area.left - width) / 2;
  int top = area.top + (area.bottom - area.top - height) / 2;
  // Kept on its monitor's work area.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &monitor);
  left = std::max<int>(monitor.rcWork.left, std::min<int>(left, monitor.rcWork.right - width));
  top = std::max<int>(monitor.rcWork.top, std::min<int>(top, monitor.rcWork.bottom - height));
  SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Impl::FocusFirst() {
  TControl* first = ActiveControl();
  if (!first && !TabOrder().empty()) first = TabOrder().begin()->second;
  if (NativeControl* native = NativeOf(first))
    SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(native->Handle()), TRUE);
}

void TForm::Impl::ShowWindowAs(int show_command) {
  const bool first = !shown_once;
  if (first) {
    shown_once = true;
    PrepareFirstShow();
    if (position == TPosition::ScreenCenter && !moved) Center(nullptr);
    if (position == TPosition::MainFormCenter && Application && Application->MainForm() &&
        &Application->MainForm()->Native() != this)
      Center(Application->MainForm()->Native().hwnd);
  }
  ShowWindow(hwnd, show_command);
  UpdateWindow(hwnd);
  if (first) FocusFirst();
}

void TForm::Impl::Relayout(UINT new_dpi) {
  dpi = new_dpi;
  ApplySize();
  ApplyFormFont();
  if (menu) DrawMenuBar(hwnd);
}
