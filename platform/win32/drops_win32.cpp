// SPDX-License-Identifier: MIT
// Files dropped on a form on the Win32 API: an OLE drop target, asked at
// each step whether the form takes them.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "com_object.h"
#include "testing.h"
#include "win32.h"

namespace {

// Lets a form take files dropped on it through OLE. SetAcceptFiles creates the drop target and
// registers it for the form's window; from then on OLE calls it as a drag enters, moves and ends.
// DragEnter and Drop each read the paths from the data object and ask the form through
// CallCanDropFiles, while DragOver reuses the answer DragEnter kept. An accepted drop is queued
// with Defer, so CallDropFiles runs later from the message loop.
std::vector<std::string> DroppedFiles(IDataObject* data) {
  std::vector<std::string> paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (!data || FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      // The length leaves out the terminating null, so the buffer is one longer and is cut back
      // after the call: a path of 8 characters is read into 9 and resized to 8.
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      DragQueryFileW(drop, i, path.data(), length + 1);
      path.resize(length);
      paths.push_back(LayerPath(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

class DropTarget final : public ComObject<IDropTarget> {
 public:
  explicit DropTarget(TForm::Impl& form) : form_(form) {}
  virtual ~DropTarget() = default;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    paths_ = DroppedFiles(data);
    take_ = !form_.busy && !paths_.empty() && form_.CallCanDropFiles(paths_);
    *effect = take_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  // OLE passes no data object here, so DragEnter's answer stands; `busy` is read again because it
  // can change during the drag.
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = take_ && !form_.busy ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    paths_.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const std::vector<std::string> paths = DroppedFiles(data);
    const bool take = !form_.busy && !paths.empty() && form_.CallCanDropFiles(paths);
    *effect = take ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (take) {
      // Handling it may run a conversion with loops of its own: once the
      // drag has ended in the other program.
      TForm* form = &form_.form;
      form->Defer([form, paths] { form->Native().CallDropFiles(paths); });
    }
    return S_OK;
  }

 private:
  TForm::Impl& form_;
  std::vector<std::string> paths_;
  bool take_ = false;
};

}  // namespace

IDropTarget* NewDropTarget(TForm::Impl& form) { return new DropTarget(form); }

void TForm::SetAcceptFiles(bool on) {
  if (on && !impl_->drop_target) {
    impl_->drop_target = NewDropTarget(*impl_);
    // If registration fails, `drop_target` goes back to null, so a later call with `on` tries
    // again.
    if (FAILED(RegisterDragDrop(impl_->hwnd, impl_->drop_target))) {
      impl_->drop_target->Release();
      impl_->drop_target = nullptr;
    }
  } else if (!on && impl_->drop_target) {
    RevokeDragDrop(impl_->hwnd);
    // RevokeDragDrop gives up OLE's own reference; this gives up the one held in `drop_target`.
    impl_->drop_target->Release();
    impl_->drop_target = nullptr;
  }
}

IDropTarget* DropTargetOf(TForm& form) { return form.Native().drop_target; }
