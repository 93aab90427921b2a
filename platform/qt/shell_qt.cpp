// SPDX-License-Identifier: MIT
// Addresses and documents handed to the desktop, through Qt.
#include <QDesktopServices>
#include <QUrl>

#include "qt_text.h"
#include "shell.h"

bool OpenUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

bool OpenDocument(const std::string& path) {
  QUrl url;
  url.setScheme(QStringLiteral("file"));
  // The name's bytes as they are, escaped: it need not be UTF-8.
  url.setPath(QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/")),
              QUrl::TolerantMode);
  return QDesktopServices::openUrl(url);
}
