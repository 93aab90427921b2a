// SPDX-License-Identifier: MIT
#include "glyphs.h"

#include <QPainter>
#include <QPolygon>

namespace {

// Paints three 16 by 16 pictures, a file and an open and a closed folder, with QPainter on a
// transparent pixmap from Blank. Both folders go through DrawFolder. A new pixmap is painted on
// each call, nothing is cached.
QPixmap Blank() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

void DrawFolder(QPainter& p, bool open) {
  const QColor yellow(255, 255, 0), dark(128, 128, 0);
  p.setPen(Qt::black);
  p.setBrush(dark);
  p.drawPolygon(QPolygon({{1, 3}, {5, 3}, {6, 4}, {13, 4}, {13, 13}, {1, 13}}));
  // The front goes on last, over the dark back.
  p.setBrush(yellow);
  if (open)
    p.drawPolygon(QPolygon({{1, 13}, {4, 7}, {15, 7}, {13, 13}}));
  else
    p.drawRect(1, 5, 12, 8);
}

}  // namespace

QPixmap FileGlyph() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygon({{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}}));
  p.drawPolyline(QPolygon({{10, 1}, {10, 4}, {13, 4}}));
  p.setPen(QColor(0, 0, 128));
  // Four lines of writing, at y = 6, 8, 10 and 12.
  for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
  return pixmap;
}

QPixmap OpenFolderGlyph() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  DrawFolder(p, true);
  return pixmap;
}

QPixmap ClosedFolderGlyph() {
  QPixmap pixmap = Blank();
  QPainter p(&pixmap);
  DrawFolder(p, false);
  return pixmap;
}
