#pragma once
// Paramgui: the input rows of a report's parameters. Each row is a label and,
// by the parameter's type, an edit box, a date picker, a time picker, both
// pickers, or a drop-down list filled from the parameter's own query. A row
// gives its value as text; dates and times are written and read in the fixed
// formats "dd.MM.yyyy" and "hh:mm:ss".

#include "platform/db/query.h"

#include "core/strings.h"

#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QWidget;

struct ParameterQueryValue {
    vesk::STRING value;
    vesk::STRING text;
};

class ParameterGui {
public:
    static constexpr int rowHeight = 22;
    static constexpr int timeWidth = 100;

    // Makes the row's controls on box at row index row; a "query" row fills its
    // list from valueListSql through valueQuery, which stays open.
    void createParameterControls(QWidget* box, const vesk::STRING& labelText, const vesk::STRING& valueText,
                                 const vesk::STRING& type, const vesk::STRING& valueListSql, int row,
                                 vesk::db::Query& valueQuery);
    void layoutControls(int width, int left);
    // A text that does not read as the pickers' date or time leaves them as they are.
    void setParameterValue(const vesk::STRING& text);
    vesk::STRING getParameterValue() const;
    // A "query" row's type from its list's first column; empty for other rows and
    // when the list has no rows or a column of another kind.
    const vesk::STRING& effectiveType() const { return type; }

    // Controls a row does not use stay null; the box owns the others.
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QDateEdit* datePicker = nullptr;
    QTimeEdit* timePicker = nullptr;
    QComboBox* combo = nullptr;
    std::vector<ParameterQueryValue> values;

private:
    void fillValueList(const vesk::STRING& sql, vesk::db::Query& valueQuery);

    vesk::STRING type;
};

class ParamEditor : public std::vector<ParameterGui> {
public:
    // Places every row with the box's width, 20 less for the scroll bar from 6 rows on.
    void layoutParameters(QWidget* box, int left);
    // The height of the box: every row up to 4 rows, else 126 pixels (5 rows; more scroll).
    int boxHeight() const;
};

// The parameter type binding uses for a row: the row's effective type for "query".
vesk::STRING bindingType(const vesk::STRING& type, const ParameterGui& row);
// Sets the named query parameter from the row's value text by the type; other
// types leave it unset. Conversion errors raise the formats' exceptions.
void bindParameter(vesk::db::Query& query, const vesk::STRING& name, const vesk::STRING& type,
                   const vesk::STRING& value);
