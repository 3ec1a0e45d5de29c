/*
 * Binds Qt line edits, labels, check boxes and combo boxes each to one field through a FieldLink,
 * which calls the control's show function on every data set notice and its write function when the
 * data set asks for pending input. User input runs through userChange, which shows the field again
 * and rethrows when entering edit mode or writing fails. The edit holds typed text under its
 * modified flag until editing finishes or the data set asks for it.
 */
#include "platform/ui/dbcontrols.h"

#include "platform/ui/fieldtext.h"
#include "platform/ui/qtext.h"

namespace vesk::ui {

namespace {

// Both edit and insert count as editing; browse and inactive do not.
bool isEditing(const db::DataSet& dataSet) {
    return dataSet.state() == db::dsEdit || dataSet.state() == db::dsInsert;
}

// Runs a change the user made; when it fails the control shows the field again.
template <typename Change> void userChange(const std::function<void()>& showAgain, Change change) {
    try {
        change();
    } catch (...) {
        // The control first goes back to the field's stored value, then the failure travels on to
        // the slot's caller.
        showAgain();
        throw;
    }
}

} // namespace

void FieldLink::setField(db::DataSet* dataSet, const STRING& name) {
    // The name is stored before the data set is attached, so any notice the attachment raises
    // already looks up the new field.
    fieldName = name;
    setDataSet(dataSet);
    show();
}

db::Field* FieldLink::field() const {
    // Looked up by name on each call, so the field is found again after the data set reopens.
    return dataSet() && dataSet()->active() ? dataSet()->findField(fieldName) : nullptr;
}

bool FieldLink::edit() {
    db::Field* target = field();
    if (!target || !dataSet()->canModify() || target->readOnly()) return false;
    if (dataSet()->state() == db::dsBrowse) dataSet()->edit();
    // The state is checked after edit(), so a data set that stayed in browse gives false.
    return isEditing(*dataSet());
}

void FieldLink::recordChanged(db::Field* changed) {
    // While write() is storing the control's input, the field's own change notice would show the
    // field again over that input; a null field means the whole record changed.
    if (!writing && (!changed || changed == field())) show();
}

void FieldLink::updateData() {
    if (!write) return;
    writing = true;
    try {
        write();
    } catch (...) {
        writing = false;
        throw;
    }
    // Reset on both paths, or every later change notice would be ignored.
    writing = false;
}

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), link([this] { showField(); }, [this] { writeField(); }) {
    connect(this, &QLineEdit::textEdited, this, [this] {
        // Only the first keystroke of an edit enters edit mode.
        if (modified) return;
        // Marked first: entering edit mode shows the field, which keeps typed text.
        modified = true;
        userChange(
            [this] {
                modified = false;
                showField();
            },
            [this] {
                if (!link.edit()) {
                    modified = false;
                    showField();
                }
            });
    });
    connect(this, &QLineEdit::editingFinished, this, [this] { writeField(); });
}

void DBEdit::setField(db::DataSet* dataSet, const STRING& fieldName) {
    link.setField(dataSet, fieldName);
}

void DBEdit::showField() {
    const db::Field* field = link.field();
    // Typed text survives the notices that edit mode raises; once the data set leaves edit mode,
    // the field's value replaces it.
    if (modified && field && isEditing(field->dataSet())) return;
    modified = false;
    setText(field ? toQString(editText(*field, field->value())) : QString());
    setReadOnly(!field || !field->dataSet().canModify() || field->readOnly());
}

void DBEdit::writeField() {
    db::Field* field = link.field();
    // Without typed input nothing is written, so focus leaving an untouched edit does not change
    // the field.
    if (!modified || !field) return;
    setFieldText(*field, fromQString(text()));
    modified = false;
}

DBText::DBText(QWidget* parent) : QLabel(parent), link([this] { showField(); }) {}

void DBText::setField(db::DataSet* dataSet, const STRING& fieldName) {
    link.setField(dataSet, fieldName);
}

void DBText::showField() {
    const db::Field* field = link.field();
    const QString shown = field ? toQString(displayText(*field, field->value())) : QString();
    // The record tells of every write to it; measuring the same text again
    // would cost more than all the rest.
    if (shown == text()) return;
    setText(shown);
    // A label of a fixed width, kept so to spare the layout, still never cuts its text.
    const int missing = fontMetrics().horizontalAdvance(text()) - contentsRect().width();
    if (minimumWidth() == maximumWidth() && missing > 0) setFixedWidth(minimumWidth() + missing);
}

DBCheckBox::DBCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent), link([this] { showField(); }) {
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        userChange([this] { showField(); },
                   [this, checked] {
                       // A true edit() means field() is not null here.
                       if (link.edit())
                           link.field()->setAsBoolean(checked);
                       else
                           showField();
                   });
    });
}

void DBCheckBox::setField(db::DataSet* dataSet, const STRING& fieldName) {
    link.setField(dataSet, fieldName);
}

void DBCheckBox::showField() {
    const db::Field* field = link.field();
    setChecked(field && !field->isNull() && field->asBoolean());
}

DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : QComboBox(parent), link([this] { showField(); }), listLink([this] {
          // A change to the list data set fills the items again before selecting, since the
          // selection searches the items.
          fillList();
          showField();
      }) {
    connect(this, &QComboBox::activated, this, [this](int row) { pick(row); });
}

void DBLookupComboBox::setField(db::DataSet* dataSet, const STRING& fieldName) {
    link.setField(dataSet, fieldName);
}

void DBLookupComboBox::setList(db::DataSet* listDataSet, const STRING& keyField, const STRING& listField) {
    keyFieldName = keyField;
    listFieldName = listField;
    listLink.setField(listDataSet, listField);
}

void DBLookupComboBox::fillList() {
    clear();
    db::DataSet* list = listLink.dataSet();
    const db::Field* shown = listLink.field();
    if (!shown) return;
    for (int row = 0; row < list->rowCount(); ++row)
        addItem(toQString(displayText(*shown, list->rowValue(row, *shown))));
}

void DBLookupComboBox::showField() {
    const db::Field* field = link.field();
    db::DataSet* list = listLink.dataSet();
    const db::Field* key = list && list->active() ? list->findField(keyFieldName) : nullptr;
    int current = -1;
    if (field && key && !field->isNull()) {
        const db::Value value = field->value();
        // The list key is converted to the field's type before comparing, and the first match
        // wins. A null field leaves index -1, showing no entry.
        for (int row = 0; row < count() && current < 0; ++row)
            if (field->convert(list->rowValue(row, *key)) == value) current = row;
    }
    setCurrentIndex(current);
}

void DBLookupComboBox::pick(int listRow) {
    userChange([this] { showField(); },
               [this, listRow] {
                   db::DataSet* list = listLink.dataSet();
                   if (!link.edit() || !list) return showField();
                   // The item index serves as the list row because fillList adds one item per row,
                   // in row order.
                   link.field()->setValue(list->rowValue(listRow, list->fieldByName(keyFieldName)));
               });
}

} // namespace vesk::ui
