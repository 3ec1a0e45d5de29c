#pragma once
// Field values as the data-aware controls show and take them, in the German
// formats: numbers with decimal comma, money as currency, yes/no as "Ja" and
// "Nein", dates as the database layer writes them.
//
// A display format of '#' and '0' characters with one '.' (such as "#.##")
// gives the places after the '.': a '0' place is always written, a '#' place
// only when it is not a trailing zero; the integer part keeps at least one digit.

#include "core/strings.h"
#include "platform/db/field.h"

namespace vesk::ui {

// The text a grid cell or label shows; NULL shows as the empty text.
STRING displayText(const db::Field& field, const db::Value& value);
// The text an edit control offers for changing the value: numbers and money
// with decimal comma, without grouping or currency sign.
STRING editText(const db::Field& field, const db::Value& value);
// Stores text typed into a control: numbers read with decimal comma, empty
// text as NULL, the rest as the field reads text.
void setFieldText(db::Field& field, const STRING& text);

} // namespace vesk::ui
