// SPDX-License-Identifier: MIT
// The settings on Qt: QSettings' file, ~/.config/sorane/sorane.conf.
#include <QSettings>

#include "qt_text.h"
#include "settings.h"

namespace {

QSettings Store() { return QSettings(QStringLiteral("sorane"), QStringLiteral("sorane")); }

}  // namespace

bool TSettings::ReadBool(const std::string& key, bool fallback) {
  return Store().value(Q(key), fallback).toBool();
}

int TSettings::ReadInteger(const std::string& key, int fallback) {
  bool ok = false;
  const int value = Store().value(Q(key)).toInt(&ok);
  return ok ? value : fallback;
}

std::string TSettings::ReadString(const std::string& key, const std::string& fallback) {
  const QVariant value = Store().value(Q(key));
  // Names are kept as bytes: a directory's name need not be UTF-8.
  return value.isValid() ? value.toByteArray().toStdString() : fallback;
}

void TSettings::WriteBool(const std::string& key, bool value) { Store().setValue(Q(key), value); }
void TSettings::WriteInteger(const std::string& key, int value) { Store().setValue(Q(key), value); }
void TSettings::WriteString(const std::string& key, const std::string& value) {
  Store().setValue(Q(key), QByteArray::fromStdString(value));
}
