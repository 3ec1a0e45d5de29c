#include "platform/ui/qtext.h"

#include "core/charset.h"

namespace vesk::ui {

QString toQString(const STRING& text) {
    const STRING ansiOrUtf8 =
        text.getCharSet() == CHARSET_OEM ? convertCharset(text, CHARSET_WINDOWS_1252) : text;
    const uSTRING wide(ansiOrUtf8);
    // The wide text ends in a NUL element that the count includes.
    return QString::fromWCharArray(wide.begin(), static_cast<qsizetype>(wide.size()) - 1);
}

STRING fromQString(const QString& text) {
    return uSTRING(text.toStdWString().c_str()).toString();
}

} // namespace vesk::ui
