#pragma once
// The one crossing between the library's text and Qt's: STRING is
// Windows-1252 unless tagged UTF-8 (or OEM), QString is UTF-16.

#include "core/strings.h"

#include <QString>

namespace vesk::ui {

QString toQString(const STRING& text);
// Windows-1252 when every character fits, else UTF-8.
STRING fromQString(const QString& text);

} // namespace vesk::ui
