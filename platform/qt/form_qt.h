// SPDX-License-Identifier: MIT
#pragma once

// Forms on Qt: a top-level widget of the designed size, Qt's scaling
// drawing it larger on a denser screen (no layout of the form's own at each
// dpi, as the Win32 side has), files dropped from the desktop.

#include <QEventLoop>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "form.h"

class QMenuBar;
class FixedSizeKeeper;
class Sheet;

// Keeps a top-level window that has fixed its size (setFixedSize) at that
// size, whatever its window system asks: a maximise, a resize from the frame.
void KeepFixedSize(QWidget* window);

// A form's window: the menu bar on top of a client area of the designed
// size, which holds the controls.
class TForm::Impl : public QWidget {
 public:
  explicit Impl(TForm& form);
  ~Impl() override;

  TForm& Form() const { return form_; }
  QWidget* Client() const { return client_; }
  void SetMenuBar(QMenuBar* bar);
  void SetClientSize(int width, int height);
  void SetBorderStyle(TBorderStyle style);
  void SetPosition(TPosition position) { position_ = position; }
  void SetBusy(bool busy);
  // Shows the window centred on `owner`, inside it where dialogs are
  // (DialogsInside).
  void ShowOver(QWidget* owner);
  // Hides the window, drawn inside another or not.
  void HideWindow();
  bool Busy() const { return busy_; }
  int RunModal();
  void EndModal();
  // Keeps what the form's controls need (its menus) while the form lives.
  void Keep(std::unique_ptr<TObject> object) { owned_.push_back(std::move(object)); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Shows the window inside `owner` where dialogs are drawn so; false when
  // it is to be a window of its own.
  bool ShowInside(QWidget* owner);
  // Whether the form takes the files dragged over it, said to the drag (a
  // no-drop cursor when not).
  bool AnswerDrag(QDropEvent* event, const std::vector<std::string>& paths);
  void Relayout();
  void ApplyTabOrder();
  // Places the window so that its frame's centre is at `centre`.
  void CentreFrameOn(QPoint centre);

  TForm& form_;
  QWidget* client_;
  QMenuBar* menu_bar_ = nullptr;
  QSize client_size_{200, 100};
  TPosition position_ = TPosition::Default;
  FixedSizeKeeper* keeper_;
  QWidget* over_ = nullptr;  // the owner it is being shown over
  QEventLoop* modal_loop_ = nullptr;
  bool busy_ = false;
  std::unique_ptr<Sheet> sheet_;  // while it is drawn inside its owner
  std::vector<std::unique_ptr<TObject>> owned_;
};
