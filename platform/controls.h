// SPDX-License-Identifier: MIT
#pragma once

// The standard controls of our component layer. Each system implements
// them (platform/qt, platform/win32); a form creates them with Place and
// owns them. Captions are UTF-8, with "&" marking an access key.

#include <cstdint>
#include <string>

#include "application.h"

class TForm;

struct TColor {
  std::uint8_t r = 0, g = 0, b = 0;
  bool valid = false;  // the system's own colour
  constexpr TColor() = default;
  constexpr TColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
      : r(red), g(green), b(blue), valid(true) {}
};

enum TFontStyle : unsigned { fsNone = 0, fsBold = 1, fsUnderline = 2 };

enum class TCursor { Default, HandPoint };

struct TRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// What every control has: bounds in its parent (in pixels designed at 96
// dpi), a font, colours, focus.
class TControl : public TObject {
 public:
  virtual void SetBounds(int left, int top, int width, int height) = 0;
  virtual TRect Bounds() const = 0;
  // A font as the forms name it: family and character height in pixels.
  // The Windows Japanese system fonts stand for their metric twins where
  // they are missing. A colour, when given, is the text's.
  virtual void SetFont(const std::string& name, int height, unsigned style = fsNone,
                       TColor color = TColor()) = 0;
  virtual void SetColor(TColor background) = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  virtual void SetFocus() = 0;
  virtual bool Focused() const = 0;
  virtual void SetEnabled(bool on) = 0;
  virtual bool Enabled() const = 0;
  // The tooltip.
  virtual void SetHint(const std::string& text) = 0;
  // What screen readers call the control.
  virtual void SetAccessibleName(const std::string& name) = 0;
};

enum class TAlignment { Left, Center };
enum class TEllipsis { None, Path };  // Path: "…" in the middle, the name kept

class TLabel : public TControl {
 public:
  static TLabel* Create(TForm& form, TControl* parent);
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Caption() const = 0;
  // The access key moves the focus to this control, which also takes the
  // caption, without its "&", as its name for screen readers.
  virtual void SetFocusControl(TControl* control) = 0;
  // An auto-sized label grows to its text; a fixed one keeps its bounds,
  // but is never lower than its font's full line, underline included.
  virtual void SetAutoSize(bool on) = 0;
  virtual void SetAlignment(TAlignment alignment) = 0;
  virtual void SetEllipsis(TEllipsis ellipsis) = 0;
  TNotifyEvent OnClick;
};

class TEdit : public TControl {
 public:
  static TEdit* Create(TForm& form, TControl* parent);
  // The text is native: a file name that is not UTF-8 keeps its bytes.
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  // Raised when the user changes the text, not when the program sets it.
  TNotifyEvent OnChange;
};

// A caption without its access-key marks: "変換元ファイル(&F)" -> "変換元ファイル(F)".
std::string StripAccessKey(const std::string& caption);

class TButton : public TControl {
 public:
  static TButton* Create(TForm& form, TControl* parent);
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Caption() const = 0;
  // A button with a modal result ends its form's modal loop with it.
  virtual void SetModalResult(int result) = 0;
  // Presses the button, as a click does.
  virtual void Click() = 0;
  TNotifyEvent OnClick;
};

enum class TBevel { None, Lowered, Raised };

// A panel drawn with an outer and an inner bevel; controls may be placed
// in it.
class TPanel : public TControl {
 public:
  static TPanel* Create(TForm& form, TControl* parent);
  virtual void SetBevels(TBevel outer, TBevel inner) = 0;
};

class TProgressBar : public TControl {
 public:
  static TProgressBar* Create(TForm& form, TControl* parent);
  virtual void SetRange(int min, int max) = 0;
  virtual void SetPosition(int position) = 0;
  virtual int Position() const = 0;
  // Drawn on the bar ("43%", "1,024 バイト").
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
};

class TImage : public TControl {
 public:
  static TImage* Create(TForm& form, TControl* parent);
  // The program's own icon, at the image's size.
  virtual void ShowApplicationIcon() = 0;
};

class TMenuItem;

// A form's menu bar.
class TMainMenu : public TObject {
 public:
  static TMainMenu* Create(TForm& form);
  virtual TMenuItem* Add(const std::string& caption) = 0;
  virtual void SetEnabled(bool on) = 0;
};

// A top-level menu (it only opens its list) or a command item in one.
class TMenuItem : public TObject {
 public:
  virtual TMenuItem* Add(const std::string& caption) = 0;
  // A command item that turns its check mark on and off when chosen.
  virtual void SetAutoCheck(bool on) = 0;
  virtual bool Checked() const = 0;
  virtual void SetChecked(bool on) = 0;
  // Shown beside the caption, and pressed from anywhere in the form: "Ctrl+O".
  virtual void SetShortCut(const std::string& keys) = 0;
  // Chooses the item, as a click does.
  virtual void Click() = 0;
  TNotifyEvent OnClick;
};
