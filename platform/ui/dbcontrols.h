#pragma once
// Data-aware controls on one field of a data set's current record: an edit,
// a label, a check box and a look-up combo box. Each shows the field as the
// record moves or changes; the edit, the check box and the combo put the data
// set into edit mode when the user changes them and write the field.

#include "core/strings.h"
#include "platform/db/dataset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>

namespace vesk::ui {

// The link of one control to one field: tells the control to show the field
// again, and to write its pending input before a post.
class FieldLink : public db::DataLink {
public:
    FieldLink(std::function<void()> show, std::function<void()> write = {})
        : show(std::move(show)), write(std::move(write)) {}

    void setField(db::DataSet* dataSet, const STRING& name);
    // The field while the data set is open, else null.
    db::Field* field() const;
    // Puts the data set into edit mode; false when the field cannot be changed.
    bool edit();

    void activeChanged() override { show(); }
    void dataSetChanged() override { show(); }
    void dataSetScrolled() override { show(); }
    void editingChanged() override { show(); }
    void recordChanged(db::Field* changed) override;
    void updateData() override;

private:
    std::function<void()> show;
    std::function<void()> write;
    STRING fieldName;
    bool writing = false;
};

class DBEdit : public QLineEdit {
public:
    explicit DBEdit(QWidget* parent = nullptr);
    void setField(db::DataSet* dataSet, const STRING& fieldName);

private:
    void showField();
    void writeField();

    FieldLink link;
    bool modified = false;
};

class DBText : public QLabel {
public:
    explicit DBText(QWidget* parent = nullptr);
    void setField(db::DataSet* dataSet, const STRING& fieldName);

private:
    void showField();

    FieldLink link;
};

class DBCheckBox : public QCheckBox {
public:
    explicit DBCheckBox(const QString& text = {}, QWidget* parent = nullptr);
    void setField(db::DataSet* dataSet, const STRING& fieldName);

private:
    void showField();

    FieldLink link;
};

// Shows and sets a key field through the list field of the rows of a list data
// set: the entry shown is the list row whose key field equals the field's value.
class DBLookupComboBox : public QComboBox {
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    void setField(db::DataSet* dataSet, const STRING& fieldName);
    void setList(db::DataSet* listDataSet, const STRING& keyField, const STRING& listField);

private:
    void fillList();
    void showField();
    void pick(int listRow);

    FieldLink link;
    FieldLink listLink;
    STRING keyFieldName;
    STRING listFieldName;
};

} // namespace vesk::ui
