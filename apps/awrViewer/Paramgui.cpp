/*
 * Builds, lays out, fills and reads the Qt controls of one report parameter row, and binds a row's
 * text into a typed query parameter. createParameterControls places a label and then the controls
 * the type asks for: a date picker, a time picker, both, a list filled by running the row's SQL,
 * or else a line edit. It then calls layoutControls and setParameterValue. Values travel as text:
 * setParameterValue parses text into the controls and getParameterValue rebuilds it. The values
 * list and type that fillValueList stores are read later by getParameterValue and bindingType.
 */
#include "apps/awrViewer/Paramgui.h"

#include "platform/db/datetext.h"
#include "platform/ui/formats.h"
#include "platform/ui/qtext.h"

#include "core/datetime.h"
#include "core/errors.h"
#include "core/numbers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include <cmath>

using namespace vesk;

namespace {

constexpr int controlHeight = 21;

QDate toQDate(double days) {
    const db::CivilTime t = db::decodeDayCount(days);
    return QDate(t.year, t.month, t.day);
}

QTime toQTime(double days) {
    const db::CivilTime t = db::decodeDayCount(days);
    return QTime(t.hour, t.minute, t.second);
}

// Only the date fields are set, so the count is meant for ui::Format::date alone; timeOf sets only
// the time fields, for ui::Format::time.
double dayOf(const QDate& date) {
    db::CivilTime t;
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    return db::encodeDayCount(t);
}

double timeOf(const QTime& time) {
    db::CivilTime t;
    t.hour = time.hour();
    t.minute = time.minute();
    t.second = time.second();
    return db::encodeDayCount(t);
}

QDateEdit* makeDatePicker(QWidget* box) {
    // The picker starts at today; setParameterValue replaces this only when the text parses.
    auto* picker = new QDateEdit(toQDate(Clock::nowDays()), box);
    picker->setDisplayFormat("dd.MM.yyyy");
    picker->setCalendarPopup(true);
    return picker;
}

QTimeEdit* makeTimePicker(QWidget* box) {
    auto* picker = new QTimeEdit(toQTime(Clock::nowDays()), box);
    picker->setDisplayFormat("hh:mm:ss");
    // The time picker keeps this fixed width; layoutControls only moves it and takes its width
    // away from a date picker beside it.
    picker->resize(ParameterGui::timeWidth, controlHeight);
    return picker;
}

// The row's type as the first column of a value list tells it.
STRING typeOfColumn(db::FieldType type) {
    // Any other type gives an empty string, and bindParameter then leaves the parameter unset.
    switch (type) {
    case db::ftString:
        return "string";
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftLargeint:
        return "int";
    case db::ftBoolean:
        return "boolean";
    case db::ftFloat:
    case db::ftCurrency:
        return "float";
    case db::ftDate:
        return "date";
    case db::ftTime:
        return "time";
    case db::ftDateTime:
        return "date_time";
    default:
        return STRING();
    }
}

// A value as the binding reads it back: numbers with the decimal comma.
STRING valueText(const db::Field& field) {
    // Float and currency values are formatted by ui::Format::number so that ui::Format::toNumber
    // in bindParameter reads them back; nulls fall through to asString.
    if ((field.dataType() == db::ftFloat || field.dataType() == db::ftCurrency) && !field.isNull())
        return ui::Format::number(field.asFloat());
    return field.asString();
}

} // namespace

void ParameterGui::createParameterControls(QWidget* box, const STRING& labelText, const STRING& valueText,
                                           const STRING& parameterType, const STRING& valueListSql, int row,
                                           db::Query& valueQuery) {
    // Example: row 2 gives top = 2 * 22 + 8 = 52, and the label sits at 55.
    const int top = row * rowHeight + 8;
    label = new QLabel(ui::toQString(labelText), box);
    label->move(8, top + 3);
    label->adjustSize();
    // "date_time" passes both tests, so it gets both pickers.
    if (parameterType == "date" || parameterType == "date_time") datePicker = makeDatePicker(box);
    if (parameterType == "time" || parameterType == "date_time") timePicker = makeTimePicker(box);
    if (parameterType == "query") {
        combo = new QComboBox(box);
        fillValueList(valueListSql, valueQuery);
    }
    // The line edit is the fallback for every type that made no other control, unknown types
    // included.
    if (!datePicker && !timePicker && !combo) edit = new QLineEdit(box);
    label->show();
    for (QWidget* control : {static_cast<QWidget*>(edit), static_cast<QWidget*>(datePicker),
                             static_cast<QWidget*>(timePicker), static_cast<QWidget*>(combo)})
        if (control) {
            // Only y and height are set here; layoutControls then sets x and width with left 50.
            control->setGeometry(control->x(), top, control->width(), controlHeight);
            control->show();
        }
    layoutControls(box->width(), 50);
    setParameterValue(valueText);
}

void ParameterGui::fillValueList(const STRING& sql, db::Query& valueQuery) {
    // Closing first lets one valueQuery serve row after row.
    valueQuery.close();
    valueQuery.setSQL(sql);
    valueQuery.open();
    for (valueQuery.first(); !valueQuery.eof(); valueQuery.next()) {
        ParameterQueryValue entry;
        entry.value = valueText(valueQuery.field(0));
        // With a single column, the shown text is the value itself.
        entry.text = valueQuery.fieldCount() >= 2 ? valueQuery.field(1).asString() : entry.value;
        combo->addItem(ui::toQString(entry.text));
        values.push_back(entry);
        // The type comes from the first row; an empty list leaves it empty.
        if (type.isEmpty()) type = typeOfColumn(valueQuery.field(0).dataType());
    }
    // With no entries nothing is selected, and getParameterValue then adds nothing for the list.
    combo->setCurrentIndex(values.empty() ? -1 : 0);
}

void ParameterGui::layoutControls(int width, int left) {
    // Example: width 400 and left 50 give full = 342.
    const int full = width - left - 8;
    for (QWidget* control : {static_cast<QWidget*>(edit), static_cast<QWidget*>(combo)})
        if (control) control->setGeometry(left, control->y(), full, controlHeight);
    if (datePicker && timePicker) {
        // With both pickers the date picker is 342 - 100 = 242 wide and the time picker sits at
        // 400 - 100 - 8 = 292. Both then end at 392, like a full-width control.
        datePicker->setGeometry(left, datePicker->y(), full - timePicker->width(), controlHeight);
        timePicker->move(width - timePicker->width() - 8, timePicker->y());
    } else if (datePicker) {
        datePicker->setGeometry(left, datePicker->y(), full, controlHeight);
    } else if (timePicker) {
        timePicker->move(left, timePicker->y());
    }
}

void ParameterGui::setParameterValue(const STRING& text) {
    if (edit) edit->setText(ui::toQString(text));
    if (combo) {
        // The match is on the shown text, not the value; when nothing matches, nothing is
        // selected.
        combo->setCurrentIndex(-1);
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i].text == text) {
                combo->setCurrentIndex(static_cast<int>(i));
                break;
            }
    }
    if (!datePicker && !timePicker) return;
    try {
        // Both pickers parse a date-time; a single picker parses only its own part.
        const double days = datePicker && timePicker ? ui::Format::toDateTime(text)
                            : datePicker             ? ui::Format::toDate(text)
                                                     : ui::Format::toTime(text);
        if (datePicker) datePicker->setDate(toQDate(days));
        if (timePicker) timePicker->setTime(toQTime(days));
    } catch (const db::ConvertError&) {
        // The pickers keep their defaults.
    }
}

STRING ParameterGui::getParameterValue() const {
    STRING text;
    if (edit) text += ui::fromQString(edit->text());
    if (combo && combo->currentIndex() >= 0 && combo->currentIndex() < static_cast<int>(values.size()))
        text += values[static_cast<size_t>(combo->currentIndex())].value;
    if (datePicker) text += ui::Format::date(dayOf(datePicker->date()));
    if (timePicker) {
        // A date_time row gives "date time", with a space between the two.
        if (!text.isEmpty()) text += " ";
        text += ui::Format::time(timeOf(timePicker->time()));
    }
    return text;
}

void ParamEditor::layoutParameters(QWidget* box, int left) {
    const int width = box->width() - (size() >= 6 ? 20 : 0);
    for (ParameterGui& row : *this)
        row.layoutControls(width, left);
}

int ParamEditor::boxHeight() const {
    // Example: 3 rows give 3 * 22 + 16 = 82; 5 rows or more give 126.
    return size() > 4 ? 126 : static_cast<int>(size()) * ParameterGui::rowHeight + 16;
}

STRING bindingType(const STRING& type, const ParameterGui& row) {
    return type == "query" ? row.effectiveType() : type;
}

void bindParameter(db::Query& query, const STRING& name, const STRING& type, const STRING& value) {
    if (type == "int") {
        // Blanks are stripped before the integer conversion.
        query.paramByName(name).setAsInteger(STRING(value).stripBlanks().toNumber<int32_t>());
    } else if (type == "float") {
        query.paramByName(name).setAsFloat(ui::Format::toNumber(value));
    } else if (type == "time") {
        query.paramByName(name).setAsTime(ui::Format::toTime(value));
    } else if (type == "date") {
        query.paramByName(name).setAsDate(ui::Format::toDate(value));
    } else if (type == "date_time") {
        query.paramByName(name).setAsDateTime(ui::Format::toDateTime(value));
    } else if (type == "string" || type == "boolean") {
        // Boolean values are bound as strings, just like string values.
        query.paramByName(name).setAsString(value);
    }
}
