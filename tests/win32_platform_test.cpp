// SPDX-License-Identifier: MIT
// The component layer on the Win32 API, driven in-process: messages posted
// to the controls go through the layer's own loop and the dialog manager,
// as the user's keys do.
#include <gtest/gtest.h>

#include <algorithm>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <thread>

#include "directory.h"
#include "event_loop.h"
#include "file_controls.h"
#include "form.h"
#include "names.h"
#include "settings.h"
#include "shell.h"
#include "win32/testing.h"
#include "win32_test_support.h"

namespace {

// Runs real windows in the test process and checks what the component layer makes of keys,
// commands, drops and directory changes. A fixture shows a form, a test posts input and pumps the
// loop until it has been handled, and the form's handlers leave counts and lists for the test to
// compare. The tests of the loop, timers, settings and names need no form and call the layer
// directly. Those of the file controls work in a scratch directory that is made the process's
// current one before the form is created. The application object is built in main before the first
// test, since the forms and message boxes rely on it.
class TestForm : public TForm {
 public:
  TestForm() {
    SetCaption("試験");
    // Sizes here are designed pixels, 96 to the inch: at 192 dpi the same form is expected to have
    // a client area of 640 by 400.
    SetClientSize(320, 200);
    SetFormFont("ＭＳ Ｐゴシック", 12);
    LabelName = Place<TLabel>(12, 12, 40, 12);
    EditName = Place<TEdit>(12, 28, 200, 21);
    LabelOther = Place<TLabel>(12, 60, 40, 12);
    EditOther = Place<TEdit>(12, 76, 200, 21);
    ButtonOk = Place<TButton>(230, 28, 80, 25);
    ButtonCancel = Place<TButton>(230, 60, 80, 25);
    LabelName->SetCaption("名前(&N)");
    // A label takes no focus itself, so the access key in its caption, here Alt+N, needs a control
    // to hand the focus to.
    LabelName->SetFocusControl(EditName);
    LabelOther->SetCaption("ほか(&O)");
    LabelOther->SetFocusControl(EditOther);
    ButtonOk->SetCaption("OK");
    ButtonCancel->SetCaption("取消");
    // Not the creation order: Tab follows the numbers.
    SetTabOrder(EditOther, 0);
    SetTabOrder(ButtonOk, 1);
    SetTabOrder(EditName, 2);
    SetTabOrder(ButtonCancel, 3);
    ButtonOk->OnClick = [this](TObject*) { ++ok_clicks; };
    ButtonCancel->OnClick = [this](TObject*) { ++cancel_clicks; };
    // Counts what the layer reports as the user's changes; SetText from the program is expected to
    // leave it alone.
    EditName->OnChange = [this](TObject*) { ++name_changes; };
    Menu = TMainMenu::Create(*this);
    File = Menu->Add("ファイル(&F)");
    Check = File->Add("確認(&K)");
    // The item turns its own check mark over at each choice, so the click handler only has to
    // count.
    Check->SetAutoCheck(true);
    Check->SetShortCut("Ctrl+K");
    Check->OnClick = [this](TObject*) { ++menu_clicks; };
    SetMenu(Menu);
  }

  // Borrowed pointers: they come from Place, Create and Add, and this class never deletes them.
  TLabel* LabelName;
  TEdit* EditName;
  TLabel* LabelOther;
  TEdit* EditOther;
  TButton* ButtonOk;
  TButton* ButtonCancel;
  TMainMenu* Menu;
  TMenuItem* File;
  TMenuItem* Check;

  int ok_clicks = 0, cancel_clicks = 0, name_changes = 0, menu_clicks = 0, close_queries = 0;
  // The answer CloseQuery gives; a test sets it to false to have a close refused.
  bool allow_close = true;
  std::vector<TKey> keys;
  // One entry for each drop, so that two files dropped together can be told from two drops of one
  // file.
  std::vector<std::vector<std::string>> drops;

  using TForm::SetCancelButton;
  using TForm::SetDefaultButton;

 protected:
  // Counts before answering, so a refused close is counted as well.
  bool CloseQuery() override {
    ++close_queries;
    return allow_close;
  }
  // Notes the key and leaves the answer to the base class, so that watching the keys does not
  // change what they do.
  bool KeyPress(TKey key) override {
    keys.push_back(key);
    return TForm::KeyPress(key);
  }
  // All or nothing: a single path that is not a regular file, such as a folder, refuses the whole
  // drop.
  bool CanDropFiles(const std::vector<std::string>& paths) override {
    for (const std::string& path : paths)
      if (!IsRegularFile(path)) return false;
    return true;
  }
  void DropFiles(const std::vector<std::string>& paths) override { drops.push_back(paths); }
};

class Win32Layer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new form for each test, so the counters start at zero and no focus or text is left over
    // from the test before.
    form_ = std::make_unique<TestForm>();
    form_->Show();
    form_->Activate();
    // After another program's window, the system hands the keyboard back a
    // moment later.
    PumpUntil([] { return GetFocus() != nullptr; }, 5000);
  }
  // The hooks hold references to locals of the test that set them, so they must be gone before the
  // next test can raise a message box.
  void TearDown() override {
    SetMessageBoxHook(nullptr);
    SetMessageBoxWindowHook(nullptr);
  }
  std::unique_ptr<TestForm> form_;
};

TEST_F(Win32Layer, TabFollowsTheTabOrderFromTheFirstControl) {
  TestForm& f = *form_;
  EXPECT_EQ(f.FocusedControl(), f.EditOther);
  // The controls in tab order after the one that starts with the focus. The last step goes from
  // ButtonCancel, number 3, round to EditOther, number 0.
  const std::vector<TControl*> expected = {f.ButtonOk, f.EditName, f.ButtonCancel, f.EditOther};
  for (TControl* next : expected) {
    PressKey(VK_TAB);
    EXPECT_EQ(f.FocusedControl(), next);
  }
}

TEST_F(Win32Layer, AccessKeysOfLabelsMoveTheFocusToTheirControls) {
  TestForm& f = *form_;
  PressAlt('N');
  EXPECT_EQ(f.FocusedControl(), f.EditName);
  PressAlt('O');
  EXPECT_EQ(f.FocusedControl(), f.EditOther);
}

TEST_F(Win32Layer, EnterAndEscReachKeyPressAndPressTheFormsButtons) {
  TestForm& f = *form_;
  f.SetDefaultButton(f.ButtonOk);
  f.SetCancelButton(f.ButtonCancel);
  // The focus is put in an edit so that Enter has no focused button to press and must fall to the
  // default one.
  f.EditName->SetFocus();
  PressKey(VK_RETURN);
  EXPECT_EQ(f.ok_clicks, 1);
  PressKey(VK_ESCAPE);
  EXPECT_EQ(f.cancel_clicks, 1);
  // KeyPress saw both keys, once each, even though each also pressed a button.
  ASSERT_EQ(f.keys.size(), 2u);
  EXPECT_EQ(f.keys[0], TKey::Return);
  EXPECT_EQ(f.keys[1], TKey::Escape);
  // Enter on a focused button presses that one, not the default.
  f.ButtonCancel->SetFocus();
  PressKey(VK_RETURN);
  EXPECT_EQ(f.cancel_clicks, 2);
  EXPECT_EQ(f.ok_clicks, 1);
  // Space too, as on any Windows button.
  PressKey(VK_SPACE);
  EXPECT_EQ(f.cancel_clicks, 3);
}

TEST_F(Win32Layer, EditsReportTheUsersChangesOnly) {
  TestForm& f = *form_;
  f.EditName->SetText("プログラムが書いた名前");
  EXPECT_EQ(f.name_changes, 0);
  EXPECT_EQ(f.EditName->Text(), "プログラムが書いた名前");
  f.EditName->SetFocus();
  TypeText("メモ");
  // At least one, not exactly one: two characters are typed, and each may be reported by itself.
  EXPECT_GE(f.name_changes, 1);
  // Searched for rather than compared whole, because where the typed text lands beside the old
  // text depends on the caret and the selection.
  EXPECT_NE(f.EditName->Text().find("メモ"), std::string::npos);
}

TEST_F(Win32Layer, AutoSizedLabelsHoldTheirWholeText) {
  TestForm& f = *form_;
  for (TLabel* label : {f.LabelName, f.LabelOther}) {
    // Measured in the label's own font with the ampersand taken as a prefix, so "(&N)" counts as
    // wide as the "(N)" that is drawn.
    const SIZE text = DrawnTextSize(HandleOf(label));
    RECT client;
    GetClientRect(HandleOf(label), &client);
    EXPECT_GE(client.right, text.cx) << label->Caption();
    EXPECT_GE(client.bottom, text.cy) << label->Caption();
    // The designed bounds grew with it, in designed pixels.
    EXPECT_GE(Scaled96(label->Bounds().width, HandleOf(label)), text.cx);
  }
  f.LabelName->SetCaption("ずっと長くなった名前の見出し(&N)");
  const SIZE text = DrawnTextSize(HandleOf(f.LabelName));
  RECT client;
  GetClientRect(HandleOf(f.LabelName), &client);
  EXPECT_GE(client.right, text.cx);
  // 40 is the width the label was placed with, so anything above it shows that the longer caption
  // widened the bounds too.
  EXPECT_GT(f.LabelName->Bounds().width, 40);
}

TEST_F(Win32Layer, MenuItemsAnswerTheirCommandAndShortcutAndKeepTheirCheck) {
  TestForm& f = *form_;
  // A menu choice arrives as WM_COMMAND with the item's id in the low word and 0 in the high one.
  // It is sent, not posted, so it has been handled by the time the next line looks.
  SendMessageW(HandleOf(f), WM_COMMAND, MAKEWPARAM(CommandIdOf(f.Check), 0), 0);
  EXPECT_EQ(f.menu_clicks, 1);
  EXPECT_TRUE(f.Check->Checked());
  // The shortcut goes through the same item: the second choice counts again and turns the check
  // mark, set by the first, off.
  PressKey('K', /*control=*/true);
  EXPECT_EQ(f.menu_clicks, 2);
  EXPECT_FALSE(f.Check->Checked());
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE | MIIM_STRING;
  wchar_t text[64];
  info.dwTypeData = text;
  // The size of the buffer going in; the call overwrites it with the length of the text. After the
  // second call below only the state is read, so it is not set again.
  info.cch = 64;
  ASSERT_TRUE(GetMenuItemInfoW(GetMenu(HandleOf(f)), static_cast<UINT>(CommandIdOf(f.Check)), FALSE, &info));
  // The tab character is what makes Windows set the shortcut in a column of its own at the right
  // of the menu.
  EXPECT_EQ(std::wstring(text), L"確認(&K)\tCtrl+K");
  f.Check->SetChecked(true);
  ASSERT_TRUE(GetMenuItemInfoW(GetMenu(HandleOf(f)), static_cast<UINT>(CommandIdOf(f.Check)), FALSE, &info));
  EXPECT_TRUE(info.fState & MFS_CHECKED);
}

TEST_F(Win32Layer, ABusyFormTakesNoInputButEscReachesKeyPress) {
  TestForm& f = *form_;
  f.EditName->SetFocus();
  f.SetBusy(true);
  TypeText("x");
  PressKey(VK_ESCAPE);
  SendMessageW(HandleOf(f), WM_COMMAND, MAKEWPARAM(CommandIdOf(f.Check), 0), 0);
  f.SetBusy(false);
  EXPECT_EQ(f.EditName->Text(), "");
  // Esc alone is in the list: the busy form let it through to KeyPress, while the typed "x"
  // reached neither the list nor the edit.
  ASSERT_EQ(f.keys.size(), 1u);
  EXPECT_EQ(f.keys[0], TKey::Escape);
  // The focus stays where it was, for after the work.
  EXPECT_EQ(f.FocusedControl(), f.EditName);
  // For an item that opens a submenu the high byte of the state holds the number of its items, so
  // just the grey flag is tested, not the whole value.
  const UINT state = GetMenuState(GetMenu(HandleOf(f)), 0, MF_BYPOSITION);
  EXPECT_FALSE(state & MF_GRAYED);
  TypeText("y");
  EXPECT_EQ(f.EditName->Text(), "y");
}

TEST_F(Win32Layer, CloseAsksCloseQuery) {
  TestForm& f = *form_;
  f.allow_close = false;
  f.Close();
  EXPECT_EQ(f.close_queries, 1);
  EXPECT_TRUE(f.Visible());
  f.allow_close = true;
  // What the title bar's close box sends. It is posted, so the form goes only once the loop has
  // run, hence the wait.
  PostMessageW(HandleOf(f), WM_SYSCOMMAND, SC_CLOSE, 0);
  PumpUntil([&] { return !f.Visible(); });
  // The refused close and this one: each way of closing asked exactly once.
  EXPECT_EQ(f.close_queries, 2);
  EXPECT_FALSE(f.Visible());
}

TEST_F(Win32Layer, AModalFormEndsByItsButtonsEscAndItsCloseBox) {
  TestForm& owner = *form_;
  TestForm dialog;
  dialog.ButtonOk->SetModalResult(mrOk);
  dialog.SetDefaultButton(dialog.ButtonOk);
  // Both keys lead to the OK button, so Esc gives mrOk here as well. That leaves mrCancel to the
  // close box alone, and the last check can tell the two apart.
  dialog.SetCancelButton(dialog.ButtonOk);
  struct Case {
    const char* how;
    std::function<void()> act;
  } cases[] = {
      {"Enter", [&] { PressKey(VK_RETURN); }},
      {"Esc", [&] { PressKey(VK_ESCAPE); }},
      {"click", [&] { PostMessageW(HandleOf(dialog.ButtonOk), BM_CLICK, 0, 0); }},
  };
  for (const Case& c : cases) {
    // ShowModal does not return until the dialog ends, so the action is queued beforehand and runs
    // in the dialog's own loop. The references it captures stay good, since ShowModal returns
    // within the same turn of the loop.
    RunLater([&] {
      EXPECT_FALSE(IsWindowEnabled(HandleOf(owner))) << c.how;
      c.act();
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk) << c.how;
    EXPECT_FALSE(dialog.Visible()) << c.how;
    // The owner must take input again after each ending, and the next turn shows the same dialog
    // object once more.
    EXPECT_TRUE(IsWindowEnabled(HandleOf(owner))) << c.how;
  }
  RunLater([&] { PostMessageW(HandleOf(dialog), WM_SYSCOMMAND, SC_CLOSE, 0); });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(dialog.close_queries, 0);  // a modal form's close box only ends it
}

TEST_F(Win32Layer, MessageBoxesAreCaptionedAndCentredOnTheirWindow) {
  Application->Title = "ソラネ";
  std::vector<MessageBoxCall> calls;
  // The hook stands in for the box: no window comes up, and the true it returns is the yes that
  // AskYesNo gives below.
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    calls.push_back(call);
    return true;
  });
  ShowMessage("できました。", TMsgIcon::Information);
  EXPECT_TRUE(AskYesNo("上書きしますか？"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].caption, "ソラネ");
  EXPECT_EQ(calls[0].text, "できました。");
  EXPECT_EQ(calls[0].icon, TMsgIcon::Information);
  EXPECT_FALSE(calls[0].question);
  // No owner was passed to ShowMessage; the box picked the form that is shown and active.
  EXPECT_EQ(calls[0].owner, HandleOf(*form_));
  EXPECT_TRUE(calls[1].question);
}

// The real task dialog: いいえ is the default and Esc's answer; Alt+Y says はい.
TEST_F(Win32Layer, QuestionsDefaultToNoAndAnswerToTheirKeys) {
  // The two keys that must give no come first. Only the access key, sent as a system character,
  // gives yes, so a stray Enter cannot agree to anything.
  struct Case {
    const char* keys;
    std::function<void(HWND)> press;
    bool expected;
  } cases[] = {
      {"Enter", [](HWND box) { PostKeyTo(box, VK_RETURN, false); }, false},
      {"Esc", [](HWND box) { PostKeyTo(box, VK_ESCAPE, false); }, false},
      {"Alt+Y", [](HWND box) { PostKeyTo(box, 'Y', true); }, true},
  };
  for (const Case& c : cases) {
    HWND seen = nullptr;
    // Called with the real box while AskYesNo is still waiting. The key is queued from here, since
    // nothing after the call runs until the box has closed.
    SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall&) {
      seen = box;
      c.press(box);
    });
    EXPECT_EQ(AskYesNo("上書きしますか？"), c.expected) << c.keys;
    // Shows that a real box came up, so that a false answer cannot come from a box that never
    // appeared.
    EXPECT_NE(seen, nullptr) << c.keys;
  }
  // Away from the edges of the smallest screen, which a box is kept inside.
  SetWindowPos(HandleOf(*form_), nullptr, 120, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  HWND box_window = nullptr;
  std::string caption;
  RECT box{}, owner{};
  SetMessageBoxWindowHook([&](HWND window, const MessageBoxCall&) {
    box_window = window;
    // Put off until the loop runs again, when the box has its place and its focus. The window
    // handle is copied because the hook's parameter is gone by then; the other locals live on, as
    // ShowMessage waits for the key posted last.
    RunLater([&, window] {
      caption = WindowText(window);
      GetWindowRect(window, &box);
      GetWindowRect(HandleOf(*form_), &owner);
      PostKeyNow(GetFocus(), VK_RETURN, false);
    });
  });
  Application->Title = "ソラネ";
  ShowMessage("できました。", TMsgIcon::Information);
  ASSERT_NE(box_window, nullptr);
  EXPECT_EQ(caption, "ソラネ");
  // Twice halving a sum of whole pixels can lose a pixel, so the centres may differ by up to 2.
  EXPECT_NEAR((box.left + box.right) / 2, (owner.left + owner.right) / 2, 2);
  EXPECT_NEAR((box.top + box.bottom) / 2, (owner.top + owner.bottom) / 2, 2);
}

// A Japanese line has no spaces to break at: the task dialog gets the text
// broken between phrases, and a width in which no line breaks again inside
// a word.
TEST_F(Win32Layer, MessageLinesBreakOnlyBetweenPhrases) {
  const std::string question =
      "このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。"
      "ビッグエンディアンとして変換しますか？\n変換元ファイル：C:/Users/user/Documents/メモ.txt";
  std::string shown;
  // Height of the shown text wrapped to the control's width, and height with its own line breaks
  // alone.
  int wrapped_height = 0, lines_height = 0;
  SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
    EXPECT_EQ(call.text, question);
    // The static control that holds the text, as wine's task dialog has it.
    struct Found {
      HWND label = nullptr;
      // A callback of the system's calling convention (stdcall on 32-bit
      // Windows), which a lambda cannot be given.
      static BOOL CALLBACK Visit(HWND child, LPARAM data) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        // The class alone is not enough, as a box may hold several static controls, so the text
        // must contain the start of the question too.
        if (_wcsicmp(name, L"Static") == 0 && WindowText(child).find("このファイルは") != std::string::npos)
          reinterpret_cast<Found*>(data)->label = child;
        // TRUE carries the enumeration on to the next child; FALSE would stop it.
        return TRUE;
      }
    } found;
    EnumChildWindows(box, Found::Visit, reinterpret_cast<LPARAM>(&found));
    if (found.label) {
      shown = WindowText(found.label);
      // Sized by the UTF-8 length, which is never less than the UTF-16 length: メ takes three bytes
      // but one unit. The next statement cuts it to what was really written.
      std::wstring text(shown.size(), L'\0');
      text.resize(static_cast<std::size_t>(MultiByteToWideChar(
          CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), text.data(), static_cast<int>(text.size()))));
      RECT client;
      GetClientRect(found.label, &client);
      HDC dc = GetDC(found.label);
      // The control's own font must be in the device context before measuring, or the widths would
      // be those of the default font. The old font is put back before the context is released.
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(found.label, WM_GETFONT, 0, 0)));
      // Only the widths matter here: the control's own, and one so large that nothing wraps. If
      // three lines of 20 pixels fit, both heights are 60; one line wrapping again would make the
      // first 80.
      RECT wrapped{0, 0, client.right, 0}, lines{0, 0, 100000, 0};
      wrapped_height = DrawTextW(dc, text.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
      lines_height = DrawTextW(dc, text.c_str(), -1, &lines, DT_CALCRECT | DT_EXPANDTABS);
      SelectObject(dc, old);
      ReleaseDC(found.label, dc);
    }
    // Outside the test for the label, so that the box is closed even when no label was found. The
    // empty text then fails the test afterwards.
    PostKeyTo(box, VK_RETURN, false);
  });
  AskYesNo(question);
  ASSERT_FALSE(shown.empty());
  // A usual sentence, the first, on one line; no line wraps again.
  EXPECT_EQ(shown.substr(0, shown.find('\n')),
            "このファイルは、バイトオーダーマークのないビッグエンディアンの UCS-2 のようです。") << shown;
  EXPECT_EQ(wrapped_height, lines_height) << shown;
}

// However long its text, the task dialog stays within the screen, its
// buttons in sight.
TEST_F(Win32Layer, LongMessagesStayWithinTheScreen) {
  // Two hundred short lines joined by line breaks, with none at the end; far more than a screen
  // can show in one column of text.
  std::string text;
  for (int i = 0; i < 200; ++i) {
    if (i) text += '\n';
    text += "memo" + std::to_string(i) + ".txt: 変換元ファイルを開けません。";
  }
  RECT frame{}, work{};
  SetMessageBoxWindowHook([&](HWND box, const MessageBoxCall& call) {
    EXPECT_EQ(call.text, text);
    GetWindowRect(box, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    // The work area leaves out the taskbar and need not begin at 0, so the top and the bottom are
    // compared with its edges as well as the heights with each other.
    work = monitor.rcWork;
    PostKeyTo(box, VK_RETURN, false);
  });
  ShowMessage(text, TMsgIcon::Warning);
  EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.bottom, work.bottom);
}

TEST_F(Win32Layer, DroppedFilesReachTheFormWithTheirNames) {
  TempDir dir;
  const std::string memo = dir.Write("メモ.txt", "A\0"), other = dir.Write("b.txt", "B\0");
  // Accepting is switched on before the drop target is asked for, as the form has to be registered
  // for drops first.
  form_->SetAcceptFiles(true);
  IDropTarget* target = DropTargetOf(*form_);
  ASSERT_NE(target, nullptr);
  // Goes in as what the source allows and comes out as what the target will do, so it has to be
  // set again before each call.
  DWORD effect = DROPEFFECT_COPY;
  IDataObject* files = NewFileDrop({memo, other});
  EXPECT_EQ(target->DragEnter(files, 0, {0, 0}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY;
  target->Drop(files, 0, {0, 0}, &effect);
  // The test lets go of its reference before the loop delivers the drop, so the form cannot count
  // on the caller to keep the data alive until then.
  files->Release();
  PumpUntil([&] { return !form_->drops.empty(); });
  ASSERT_EQ(form_->drops.size(), 1u);
  EXPECT_EQ(form_->drops[0], (std::vector<std::string>{memo, other}));
  // A folder is refused: the cursor says so, and nothing is dropped.
  IDataObject* folder = NewFileDrop({dir.Path()});
  effect = DROPEFFECT_COPY;
  target->DragEnter(folder, 0, {0, 0}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  folder->Release();
  // And so is anything while the form is busy.
  form_->SetBusy(true);
  // The same file that was accepted above, so the refusal can come from the busy state alone.
  files = NewFileDrop({memo});
  effect = DROPEFFECT_COPY;
  target->DragEnter(files, 0, {0, 0}, &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  files->Release();
  form_->SetBusy(false);
}

TEST_F(Win32Layer, ADpiChangeScalesTheWholeForm) {
  TestForm& f = *form_;
  RECT suggested;
  GetWindowRect(HandleOf(f), &suggested);
  // 192 is twice 96. The suggested rectangle is the window's present one, not a doubled one, so
  // the doubled client area below has to come from the layer's own scaling.
  SendMessageW(HandleOf(f), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT client;
  GetClientRect(HandleOf(f), &client);
  EXPECT_EQ(client.right, 640);
  EXPECT_EQ(client.bottom, 400);
  RECT edit;
  GetWindowRect(HandleOf(f.EditName), &edit);
  // Takes the rectangle as two points, its corners, and moves both from screen to client
  // coordinates.
  MapWindowPoints(nullptr, HandleOf(f), reinterpret_cast<POINT*>(&edit), 2);
  // The edit was placed at 12, 28 with a width of 200; doubled, that is 24, 56 and 400.
  EXPECT_EQ(edit.left, 24);
  EXPECT_EQ(edit.top, 56);
  EXPECT_EQ(edit.right - edit.left, 400);
  // The bounds stay in designed pixels.
  EXPECT_EQ(f.EditName->Bounds().width, 200);
  // Going back must give the designed size again exactly, with nothing left over from the
  // doubling.
  SendMessageW(HandleOf(f), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  GetClientRect(HandleOf(f), &client);
  EXPECT_EQ(client.right, 320);
}

// --- Event loop, timers, settings, names ---

TEST(Win32EventLoop, RunLaterFromAnotherThreadRunsOnTheWindowsThread) {
  const DWORD window_thread = GetCurrentThreadId();
  DWORD ran_on = 0;
  TEventLoop loop;
  // The worker only queues the task and ends. The task itself quits the loop, so Run cannot return
  // before ran_on has been set.
  std::thread worker([&] {
    RunLater([&] {
      ran_on = GetCurrentThreadId();
      loop.Quit();
    });
  });
  loop.Run();
  // Needed before the thread object goes out of scope: destroying one that can still be joined
  // ends the program.
  worker.join();
  EXPECT_EQ(ran_on, window_thread);
}

TEST(Win32EventLoop, QuitFromAnotherThreadEndsRunAndQuitBeforeRunEndsItAtOnce) {
  TEventLoop loop;
  // Nothing orders this against Run, so the quit may come before the loop starts or while it
  // waits; both must end it.
  std::thread worker([&] { loop.Quit(); });
  loop.Run();
  worker.join();
  TEventLoop early;
  // The request is kept until Run looks at it, rather than lost for want of a running loop.
  early.Quit();
  early.Run();  // returns: nothing else would end it
  SUCCEED();
}

TEST(Win32EventLoop, ASingleShotTimerFiresOnceARepeatingOneAgain) {
  TTimer once, repeating;
  int once_count = 0, repeating_count = 0;
  once.OnTimer = [&](TObject*) { ++once_count; };
  repeating.OnTimer = [&](TObject*) { ++repeating_count; };
  once.Start(1, false);
  repeating.Start(1, true);
  // Waiting for five ticks of the repeating timer gives the other, with the same interval, ample
  // time to fire again if it were going to.
  PumpUntil([&] { return repeating_count >= 5; });
  repeating.Stop();
  EXPECT_EQ(once_count, 1);
  EXPECT_GE(repeating_count, 5);
}

TEST(Win32Settings, ValuesAreKeptInTheRegistryUnderSoraneAndTheSection) {
  TSettings::WriteBool("test/flag", true);
  TSettings::WriteInteger("test/number", 42);
  TSettings::WriteString("test/text", "日本語の値");
  EXPECT_TRUE(TSettings::ReadBool("test/flag", false));
  EXPECT_EQ(TSettings::ReadInteger("test/number", 0), 42);
  EXPECT_EQ(TSettings::ReadString("test/text", ""), "日本語の値");
  // Reads past the settings class, straight from the registry: "test" has become a key, "number" a
  // value in it, stored as a DWORD.
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Sorane\\test", L"number", RRF_RT_REG_DWORD,
                         nullptr, &value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 42u);
  TSettings::WriteBool("test/flag", false);
  // The default is the opposite of the stored value, so a false here can only have been read back.
  EXPECT_FALSE(TSettings::ReadBool("test/flag", true));
  EXPECT_EQ(TSettings::ReadInteger("test/missing", 7), 7);
  // Clears up for the next run. The checks above are EXPECTs, so a failed one still lets the test
  // get here.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Sorane\\test");
}

TEST(Win32Names, AbsolutePathsAreDrivesAndShares) {
  // "C:x.txt" counts as relative, since it starts from drive C's current directory, and so does
  // "/x", which names no drive.
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {{"C:/Users", true}, {"c:\\x", true}, {"//server/share/a", true},
               {"\\\\server\\share", true}, {"C:x.txt", false}, {"/x", false},
               {"memo.txt", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(Win32Names, TheCurrentDirectoryMovesByUtf8NamesWithBackslashes) {
  TempDir dir;
  const std::string sub = dir.Mkdir("資料");
  // The current directory belongs to the whole process, so it is kept here and put back at the
  // end.
  const std::string before = CurrentDirectory();
  std::string forward = sub;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  ASSERT_TRUE(SetCurrentDirectory(forward));
  EXPECT_EQ(CurrentDirectory(), sub);
  EXPECT_EQ(CurrentDirectory().find('/'), std::string::npos);
  EXPECT_FALSE(SetCurrentDirectory(sub + "/ない"));
  // Also needed before the scratch directory is removed, as Windows will not delete a directory
  // that is a process's current one.
  ASSERT_TRUE(SetCurrentDirectory(before));
}

// On Windows a path is written and shown with "\\" alone, as Windows
// writes it, however it was typed.
TEST(Win32Names, PathsAreJoinedCleanedAndShownWithBackslashes) {
  // In "C:/Users/./x/../y/" the "." goes, ".." takes "x" with it and the last slash is dropped. A
  // root keeps its slash, since "c:" alone would mean the drive's current directory, and ".." does
  // not climb above a share.
  const struct {
    std::string got, expected;
  } cases[] = {
      {JoinPath("C:\\Users", "memo.txt"), "C:\\Users\\memo.txt"},
      {JoinPath("C:\\", "memo.txt"), "C:\\memo.txt"},
      {CleanPath("C:/Users/./x/../y/"), "C:\\Users\\y"},
      {CleanPath("c:/"), "c:\\"},
      {CleanPath("//server/share/a/.."), "\\\\server\\share\\"},
      {DisplayName("C:/Users\\root/メモ.txt"), "C:\\Users\\root\\メモ.txt"},
      {DisplayName("sub/a.txt"), "sub\\a.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  for (const TDrive& drive : BrowsableDrives()) EXPECT_EQ(drive.root.substr(1), ":\\");
}

TEST(Win32Names, FilesAndDirectoriesAreToldApart) {
  TempDir dir;
  const std::string file = dir.Write("a.txt", "x");
  const std::string sub = dir.Mkdir("sub");
  EXPECT_TRUE(IsRegularFile(file));
  EXPECT_FALSE(IsRegularFile(sub));
  EXPECT_FALSE(IsRegularFile(dir.Path() + "/missing.txt"));
  // NUL is a device that can be opened under any directory, so merely finding the name does not
  // make it a file.
  EXPECT_FALSE(IsRegularFile(dir.Path() + "/NUL"));
  EXPECT_TRUE(CanEnterDirectory(sub));
  EXPECT_FALSE(CanEnterDirectory(file));
  EXPECT_FALSE(CanEnterDirectory(dir.Path() + "/missing"));
}

TEST(Win32Names, EntriesLeaveOutHiddenOnesAndSortWithoutRegardToCase) {
  TempDir dir;
  dir.Write("b.txt", "");
  dir.Write("A.txt", "");
  dir.Write("c.TXT", "");
  dir.Write("ひらがな.txt", "");
  // Either attribute alone is enough to leave an entry out: this file is hidden, the next one a
  // system file, and further down a directory is hidden.
  SetFileAttributesW(WidePathOf(dir.Write("secret.txt", "")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(WidePathOf(dir.Write("desktop.ini", "")).c_str(), FILE_ATTRIBUTE_SYSTEM);
  dir.Mkdir("Sub");
  dir.Mkdir("another");
  SetFileAttributesW(WidePathOf(dir.Mkdir("hidden")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(EntryNames(dir.Path(), false),
            (std::vector<std::string>{"A.txt", "b.txt", "c.TXT", "ひらがな.txt"}));
  // Byte order would put "Sub" first, as capitals come before small letters; without regard to
  // case "another" leads.
  EXPECT_EQ(EntryNames(dir.Path(), true), (std::vector<std::string>{"another", "Sub"}));
}

TEST(Win32Names, DrivesAreLettersWithRootsAndNoLabelsYet) {
  const std::vector<TDrive> drives = BrowsableDrives();
  ASSERT_FALSE(drives.empty());
  bool has_c = false;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    // A letter, a colon and a backslash. This is an ASSERT because the lines below index into the
    // string.
    ASSERT_EQ(drives[i].root.size(), 3u);
    EXPECT_GE(drives[i].root[0], 'A');
    EXPECT_LE(drives[i].root[0], 'Z');
    EXPECT_EQ(drives[i].root.substr(1), ":\\");
    EXPECT_TRUE(drives[i].label.empty());  // asked for later, off the windows' thread
    if (i > 0) {
      // Strictly ascending, which rules out the same drive listed twice as well as a wrong order.
      EXPECT_LT(drives[i - 1].root, drives[i].root);
    }
    has_c = has_c || drives[i].root == "C:\\";
  }
  EXPECT_TRUE(has_c);
}

TEST(Win32Names, ReasonsAreTheSystemsOwnWordsOnALine) {
  const std::string missing = ReasonText(ENOENT), denied = ReasonText(EACCES);
  const std::string busy = ReasonText(EBUSY), full = ReasonText(ENOSPC);
  for (const std::string& reason : {missing, denied, busy, full}) {
    EXPECT_FALSE(reason.empty());
    // The system's messages usually end in a line break; it must be gone for a reason to sit
    // within a line of other text.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\r'), std::string::npos) << reason;
  }
  EXPECT_NE(missing, denied);
  EXPECT_NE(busy, full);
  EXPECT_FALSE(ReasonText(EISDIR).empty());
}

// --- File-system controls ---

class FileControlsForm : public TForm {
 public:
  FileControlsForm() {
    SetClientSize(496, 315);
    Files = Place<TFileListBox>(12, 32, 165, 133);
    Dirs = Place<TDirectoryListBox>(188, 32, 149, 133);
    Filter = Place<TFilterComboBox>(12, 188, 165, 20);
    Drives = Place<TDriveComboBox>(188, 188, 149, 18);
    Files->SetMask("*.txt");
    Files->SetShowGlyphs(true);
    // Keeps the full path at each report; an empty string stands for nothing selected.
    Files->OnChange = [this](TObject*) { changes.push_back(Files->FileName()); };
    // The controls form a chain: the drive box drives the directory list, which drives the file
    // list, while the filter box sets the file list's mask. A change of drive therefore reaches
    // the files by way of the directories.
    Dirs->SetFileList(Files);
    // Pairs of shown text and mask, all parted by bars: these four fields make two items.
    Filter->SetFilter("テキストファイル (*.txt)|*.txt|全てのファイル (*.*)|*.*");
    Filter->SetFileList(Files);
    Drives->SetDirList(Dirs);
    SetTabOrder(Files, 0);
    SetTabOrder(Dirs, 1);
    SetTabOrder(Drives, 2);
    SetTabOrder(Filter, 3);
  }
  TFileListBox* Files;
  TDirectoryListBox* Dirs;
  TFilterComboBox* Filter;
  TDriveComboBox* Drives;
  std::vector<std::string> changes;
};

class Win32FileControls : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = CurrentDirectory();
    dir_.Write("memo.txt", "A\0");
    dir_.Write("Notes.TXT", "B\0");
    dir_.Write("data.csv", "C\0");
    dir_.Mkdir("資料");
    // Done before the form is made, because nothing else tells the lists where to start: they open
    // on the current directory.
    SetCurrentDirectory(dir_.Path());
    form_ = std::make_unique<FileControlsForm>();
    form_->Show();
  }
  // The form goes first, so no control is left to see the directory move back. The scratch
  // directory is removed after this, by its own destructor, when it is no longer the current one.
  void TearDown() override {
    form_.reset();
    SetCurrentDirectory(before_);
  }
  std::string before_;
  TempDir dir_;
  std::unique_ptr<FileControlsForm> form_;
};

TEST_F(Win32FileControls, TheFirstShowingFillsTheListAndReportsNothingSelected) {
  FileControlsForm& f = *form_;
  // One report although nothing was picked, so a handler can set its fields to the empty state at
  // the start.
  ASSERT_EQ(f.changes.size(), 1u);
  EXPECT_EQ(f.changes[0], "");
  // Three files were written: data.csv fails the mask, while Notes.TXT passes, as the match
  // ignores case.
  ASSERT_EQ(f.Files->Count(), 2);
  EXPECT_EQ(f.Files->ItemText(0), "memo.txt");
  EXPECT_EQ(f.Files->ItemText(1), "Notes.TXT");
  EXPECT_EQ(f.Files->ItemIndex(), -1);
}

TEST_F(Win32FileControls, PickingAFileByKeyOrByIndexReportsItsFullPath) {
  FileControlsForm& f = *form_;
  f.Files->SetFocus();
  PressKey(VK_DOWN);  // without a selection: the first file
  // The report from the first showing and this one.
  ASSERT_EQ(f.changes.size(), 2u);
  EXPECT_EQ(f.changes.back(), dir_.Path() + "\\memo.txt");
  PressKey(VK_DOWN);
  EXPECT_EQ(f.changes.back(), dir_.Path() + "\\Notes.TXT");
  EXPECT_TRUE(f.Files->SelectName("memo.txt"));
  EXPECT_EQ(f.Files->FileName(), dir_.Path() + "\\memo.txt");
  // The file exists, but the mask keeps it out of the list, and only listed names can be selected.
  EXPECT_FALSE(f.Files->SelectName("data.csv"));
}

TEST_F(Win32FileControls, TheFilterBoxSetsTheMaskAndTheListRefills) {
  FileControlsForm& f = *form_;
  ASSERT_EQ(f.Filter->Count(), 2);
  EXPECT_EQ(f.Filter->ItemText(0), "テキストファイル (*.txt)");
  EXPECT_EQ(f.Filter->Mask(), "*.txt");
  // Something is selected first, so that the empty report at the end shows the refill dropped it.
  f.Files->SelectName("memo.txt");
  f.Filter->SetItemIndex(1);
  EXPECT_EQ(f.Files->Mask(), "*.*");
  EXPECT_EQ(f.Files->Count(), 3);
  EXPECT_EQ(f.changes.back(), "");
}

TEST_F(Win32FileControls, EnterOnADirectoryOpensItAndTheFileListFollows) {
  FileControlsForm& f = *form_;
  // Looked up by name, since the number of rows above it depends on how deep the scratch directory
  // lies.
  int sub = -1;
  for (int i = 0; i < f.Dirs->Count(); ++i)
    if (f.Dirs->ItemText(i) == "資料") sub = i;
  ASSERT_GE(sub, 0);
  f.Dirs->SetFocus();
  f.Dirs->SetItemIndex(sub);
  PressKey(VK_RETURN);
  EXPECT_EQ(f.Dirs->Directory(), dir_.Path() + "\\資料");
  EXPECT_EQ(CurrentDirectory(), dir_.Path() + "\\資料");
  EXPECT_EQ(f.Files->Directory(), dir_.Path() + "\\資料");
  EXPECT_EQ(f.Files->Count(), 0);
  EXPECT_EQ(f.changes.back(), "");
  // The tree: the root, each parent, the directory, indented.
  EXPECT_EQ(f.Dirs->ItemText(f.Dirs->ItemIndex()), "資料");
  EXPECT_EQ(f.Dirs->ItemText(0).substr(1), ":\\");
  // Its parent again, by double-click.
  f.Dirs->SetItemIndex(f.Dirs->ItemIndex() - 1);
  // What a list box sends its parent on a double-click: its id in the low word, the notification
  // in the high one, and its own handle.
  SendMessageW(HandleOf(f), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(HandleOf(f.Dirs)), LBN_DBLCLK),
               reinterpret_cast<LPARAM>(HandleOf(f.Dirs)));
  EXPECT_EQ(f.Dirs->Directory(), dir_.Path());
  EXPECT_EQ(f.Files->Count(), 2);
}

TEST_F(Win32FileControls, ADirectoryThatCannotBeEnteredThrowsAndNothingMoves) {
  FileControlsForm& f = *form_;
  EXPECT_THROW(f.Dirs->SetDirectory(dir_.Path() + "/ない"), Exception);
  // Both the list and the process must still be where they were after the exception.
  EXPECT_EQ(f.Dirs->Directory(), dir_.Path());
  EXPECT_EQ(CurrentDirectory(), dir_.Path());
}

TEST_F(Win32FileControls, TheDriveBoxShowsTheDriveOfTheDirectory) {
  FileControlsForm& f = *form_;
  const int index = f.Drives->ItemIndex();
  ASSERT_GE(index, 0);
  // Just the letter and colon are compared, so whatever the item shows after them does not matter.
  EXPECT_EQ(f.Drives->ItemText(index).substr(0, 2), dir_.Path().substr(0, 2));
}

// Windows keeps a current directory for each drive: choosing a drive again
// goes back to where it was left, not to its root.
TEST_F(Win32FileControls, ChoosingADriveAgainGoesBackToItsOwnDirectory) {
  FileControlsForm& f = *form_;
  const std::string sub = dir_.Path() + "\\資料";
  f.Dirs->SetDirectory(sub);
  // The item of the scratch directory's drive, and the first other fixed drive that can be
  // entered; -1 while not found.
  int here = -1, other = -1;
  for (int i = 0; i < f.Drives->Count(); ++i) {
    const std::string letter = f.Drives->ItemText(i).substr(0, 2);
    if (letter == sub.substr(0, 2))
      here = i;
    else if (other < 0 && GetDriveTypeA((letter + "\\").c_str()) == DRIVE_FIXED &&
             CanEnterDirectory(letter + "\\"))
      other = i;
  }
  ASSERT_GE(here, 0);
  if (other < 0) GTEST_SKIP() << "no second fixed drive to go to";
  const std::string elsewhere = f.Drives->ItemText(other).substr(0, 2);
  f.Drives->ChooseItem(other);
  // The choice is carried through by way of the loop, so everything queued has to run before the
  // directories are compared.
  Settle();
  // Only the drive is checked, as the directory the process has on the other drive is not known
  // beforehand.
  ASSERT_EQ(f.Dirs->Directory().substr(0, 2), elsewhere);
  f.Drives->ChooseItem(here);
  Settle();
  EXPECT_EQ(f.Dirs->Directory(), sub);
  EXPECT_EQ(CurrentDirectory(), sub);
  EXPECT_EQ(f.Drives->ItemIndex(), here);
  // And the other drive keeps where it was left too.
  f.Drives->ChooseItem(other);
  Settle();
  EXPECT_EQ(f.Dirs->Directory().substr(0, 2), elsewhere);
  f.Drives->ChooseItem(here);
  Settle();
  EXPECT_EQ(f.Dirs->Directory(), sub);
}

TEST_F(Win32FileControls, TheListsFollowOtherProgramsAndKeepTheSelection) {
  FileControlsForm& f = *form_;
  ASSERT_TRUE(f.Files->SelectName("memo.txt"));
  const std::size_t changes = f.changes.size();
  dir_.Write("added.txt", "D\0");
  // The notice of the new file comes through the loop at a time of its own. PumpUntil gives false
  // if the limit passes first, which fails the test.
  EXPECT_TRUE(PumpUntil([&] { return f.Files->Count() == 3; }));
  EXPECT_EQ(f.Files->ItemText(0), "added.txt");
  // added.txt now stands first and pushed memo.txt from row 0 to row 1, so the selection has to be
  // kept by name, not by row.
  EXPECT_EQ(f.Files->FileName(), dir_.Path() + "\\memo.txt");
  EXPECT_EQ(f.changes.size(), changes);  // the fields stay as they are
  dir_.Mkdir("新しい");
  EXPECT_TRUE(PumpUntil([&] {
    for (int i = 0; i < f.Dirs->Count(); ++i)
      if (f.Dirs->ItemText(i) == "新しい") return true;
    return false;
  }));
}

TEST_F(Win32FileControls, OpeningTheSameUrlGoesToTheShellHook) {
  std::string opened;
  // Takes the address in place of the shell, so no browser is started; its true is what OpenUrl
  // returns.
  SetOpenUrlHook([&](const std::string& url) {
    opened = url;
    return true;
  });
  EXPECT_TRUE(OpenUrl("https://sorane.example/support/"));
  EXPECT_EQ(opened, "https://sorane.example/support/");
  // The hook refers to a local of this test, and this fixture's TearDown does not remove it.
  SetOpenUrlHook(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Under wine the windows need a display (an X server).
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) {
    std::puts("SKIP: no display to make windows on");
    // The exit status that test harnesses such as Automake's count as skipped, not failed.
    return 77;
  }
  DestroyWindow(probe);
  // Has to live through the whole run: the tests use the application's title and make their forms
  // under it.
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
