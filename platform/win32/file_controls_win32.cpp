// SPDX-License-Identifier: MIT
// What the file controls of the Win32 layer share: the combo boxes'
// height, the directory watcher, the glyphs and the items drawn.
#include "file_controls_win32.h"

#include <algorithm>
#include <thread>

#include "event_loop.h"

// Sizes combo boxes and reads their notifications, watches a directory for changes, and paints
// list items with their glyphs. DirectoryWatcher::Watch starts a detached thread that shares a
// State with the watcher; the thread waits on the directory and on the stop event, and hands each
// refresh to the windows' thread with RunLater. Stop clears `alive` and sets the event without
// waiting for the thread. DrawListItem paints the background, calls DrawGlyph, then draws the text
// beside it.
void PlaceComboBox(HWND hwnd, const TRect& bounds, UINT dpi, int list_height) {
  SetWindowPos(hwnd, nullptr, Scaled(bounds.left, dpi), Scaled(bounds.top, dpi),
               Scaled(bounds.width, dpi), Scaled(bounds.height + list_height, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Index -1 sets the height of the field, not of the list's items. With a scaled height of 20 and
  // a scaled minimum of 12, the field gets max(14, 12) = 14.
  SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
               std::max(Scaled(bounds.height, dpi) - 6, Scaled(12, dpi)));
}

bool ChoiceMade(HWND hwnd, WORD code) {
  const bool dropped = SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0);
  // One choice from the open list can pass this twice, as CBN_SELENDOK and then as CBN_CLOSEUP, so
  // a caller has to notice a repeat itself.
  return (code == CBN_SELCHANGE && !dropped) || code == CBN_SELENDOK || code == CBN_CLOSEUP;
}

void DirectoryWatcher::Watch(const std::string& directory, std::function<void()> changed) {
  // For the directory already watched, the running thread and its first callback stay; the
  // `changed` passed now is dropped.
  if (state_ && directory == directory_) return;
  Stop();
  directory_ = directory;
  // The thread holds a reference too, so the stop event stays open until the thread is done with
  // it, even if the watcher has gone.
  auto state = std::make_shared<State>();
  state_ = state;
  std::thread([state, path = WidePath(directory), changed = std::move(changed)] {
    const HANDLE change = FindFirstChangeNotificationW(
        path.c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES);
    if (change == INVALID_HANDLE_VALUE) return;
    const HANDLE handles[2] = {state->stop, change};
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      // Armed again before the pause, so a change made during those 50 ms is signalled on the next
      // round and not lost.
      FindNextChangeNotification(change);
      // A copy or a conversion changes a directory many times over: one
      // refresh for a burst.
      if (WaitForSingleObject(state->stop, 50) == WAIT_OBJECT_0) break;
      RunLater([state, changed] {
        // A refresh may still be queued when Stop is called; `alive` keeps it from calling into an
        // owner that may be gone.
        if (state->alive) changed();
      });
    }
    FindCloseChangeNotification(change);
  }).detach();
}

void DirectoryWatcher::Stop() {
  if (!state_) return;
  state_->alive = false;
  SetEvent(state_->stop);
  state_.reset();
}

namespace {

// The 16-pixel pictures of the Linux window, drawn at the screen's scale.
void DrawGlyph(HDC dc, int x, int y, Glyph glyph, UINT dpi) {
  if (glyph == Glyph::None) return;
  const auto at = [&](int px, int py) { return POINT{x + Scaled(px, dpi), y + Scaled(py, dpi)}; };
  HPEN black = CreatePen(PS_SOLID, std::max(1, Scaled(1, dpi)), RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(dc, black);
  HBRUSH fill = nullptr;
  HGDIOBJ old_brush = nullptr;
  const auto use_brush = [&](COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ previous = SelectObject(dc, brush);
    // Only the first brush replaced is the DC's own, to be put back at the end. The new brush is
    // selected before the old one is deleted, since a brush must not be deleted while selected.
    if (!old_brush) old_brush = previous;
    if (fill) DeleteObject(fill);
    fill = brush;
  };
  if (glyph == Glyph::File) {
    use_brush(RGB(255, 255, 255));
    const POINT page[] = {at(3, 1), at(10, 1), at(13, 4), at(13, 14), at(3, 14)};
    Polygon(dc, page, 5);
    const POINT fold[] = {at(10, 1), at(10, 4), at(13, 4)};
    Polyline(dc, fold, 3);
    HPEN navy = CreatePen(PS_SOLID, std::max(1, Scaled(1, dpi)), RGB(0, 0, 128));
    SelectObject(dc, navy);
    for (int line = 6; line <= 12; line += 2) {
      const POINT from = at(5, line), to = at(12, line);
      MoveToEx(dc, from.x, from.y, nullptr);
      LineTo(dc, to.x, to.y);
    }
    SelectObject(dc, black);
    DeleteObject(navy);
  } else {
    use_brush(RGB(128, 128, 0));
    const POINT back[] = {at(1, 3), at(5, 3), at(6, 4), at(13, 4), at(13, 13), at(1, 13)};
    Polygon(dc, back, 6);
    use_brush(RGB(255, 255, 0));
    if (glyph == Glyph::OpenFolder) {
      const POINT front[] = {at(1, 13), at(4, 7), at(15, 7), at(13, 13)};
      Polygon(dc, front, 4);
    } else {
      // Rectangle leaves out its right and bottom edges, so 14 here ends the front at pixel 13
      // when unscaled, level with the back.
      const POINT a = at(1, 5), b = at(14, 14);
      Rectangle(dc, a.x, a.y, b.x, b.y);
    }
  }
  SelectObject(dc, old_pen);
  if (old_brush) SelectObject(dc, old_brush);
  DeleteObject(black);
  if (fill) DeleteObject(fill);
}

}  // namespace

void DrawListItem(const DRAWITEMSTRUCT& item, const ListItem* entry, UINT dpi, bool focus_rect) {
  const bool selected = item.itemState & ODS_SELECTED;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (entry) {
    // Each level indents by 8 designed pixels after a margin of 2: level 2 starts at 18.
    int x = item.rcItem.left + Scaled(2 + entry->level * 8, dpi);
    const int height = item.rcItem.bottom - item.rcItem.top;
    if (entry->glyph != Glyph::None) {
      DrawGlyph(item.hDC, x, item.rcItem.top + (height - Scaled(16, dpi)) / 2, entry->glyph, dpi);
      x += Scaled(18, dpi);
    }
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text = item.rcItem;
    text.left = x;
    const std::wstring wide = Wide(entry->text);
    DrawTextW(item.hDC, wide.c_str(), -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  if (focus_rect && (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT))
    DrawFocusRect(item.hDC, &item.rcItem);
}
