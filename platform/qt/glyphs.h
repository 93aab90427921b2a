// SPDX-License-Identifier: MIT
#pragma once

#include <QPixmap>

// The small pictures of the file-system controls, drawn here so that they
// look the same under every icon theme.
QPixmap FileGlyph();
QPixmap OpenFolderGlyph();
QPixmap ClosedFolderGlyph();
