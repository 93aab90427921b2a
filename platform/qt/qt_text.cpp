// SPDX-License-Identifier: MIT
// Native names held in QStrings, byte for byte.
#include "qt_text.h"

#include "names.h"

namespace {

constexpr char16_t kHeldByteBase = 0xDC00;  // bytes 0x80..0xFF as U+DC80..U+DCFF

bool IsHeldByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

}  // namespace

std::string ToNative(const QString& name) {
  // Qt encodes the runs between held bytes; each held byte is its own byte.
  std::string bytes;
  qsizetype run = 0;
  const auto flush = [&](qsizetype end) {
    const QByteArray utf8 = QStringView(name).sliced(run, end - run).toUtf8();
    bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const bool paired = i > 0 && name[i - 1].isHighSurrogate();
    if (!IsHeldByte(name[i].unicode()) || paired) continue;
    flush(i);
    bytes.push_back(static_cast<char>(name[i].unicode() - kHeldByteBase));
    run = i + 1;
  }
  flush(name.size());
  return bytes;
}

QString FromNative(const std::string& name) {
  // Valid UTF-8 runs are decoded whole; every other byte is held.
  QString text;
  std::size_t run = 0, i = 0;
  const auto flush = [&] { text += Q(name.substr(run, i - run)); };
  while (i < name.size()) {
    if (const std::size_t length = Utf8CharLength(name, i)) {
      i += length;
      continue;
    }
    flush();
    text.append(QChar(static_cast<char16_t>(kHeldByteBase + static_cast<unsigned char>(name[i]))));
    run = ++i;
  }
  flush();
  return text;
}
