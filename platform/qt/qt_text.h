// SPDX-License-Identifier: MIT
#pragma once

// Text between the layer's UTF-8 and Qt's QString.

#include <QString>
#include <string>

inline QString Q(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// A native file name as an editable QString, and back. Every byte passes
// unchanged: bytes that are not UTF-8 (old Shift_JIS names, say) are held
// as the lone surrogates U+DC80..U+DCFF and turned back into the same bytes.
QString FromNative(const std::string& name);
std::string ToNative(const QString& name);
