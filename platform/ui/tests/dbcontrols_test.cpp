/*
 * Tests that data-aware edit, text, check box and lookup combo box controls show the fields of the
 * current article and follow the data set as it moves. It also tests that user input puts the
 * record into edit mode and that the input is written to the record.
 */
#include "platform/ui/dbcontrols.h"

#include "platform/ui/tests/datawidgets.h"

#include <QSignalBlocker>

using namespace vesk;
using namespace vesk::ui;

TEST_F(DataWidgets, ControlsShowTheCurrentRecordAndFollowIt) {
    DBEdit edit;
    DBText text;
    DBCheckBox check("Aktiv");
    DBLookupComboBox group;
    edit.setField(articles.get(), "BEZEICHNUNG");
    text.setField(articles.get(), "PREIS");
    check.setField(articles.get(), "AKTIV");
    group.setList(groups.get(), "ID", "NAME");
    group.setField(articles.get(), "GRUPPE");
    // The data set is opened after the controls are bound, so they load the first record when it
    // opens.
    articles->open();

    struct Expected {
        const char* name;
        const char16_t* price;
        bool active;
        const char* group;
    };
    const std::vector<Expected> rows = {
        {"Pils", u"2,50 €", true, "Bier"},
        {"Weizen", u"3,00 €", false, "Bier"},
        {"Apfelsaft", u"1.234,50 €", true, "Saft"},
    };
    for (const Expected& row : rows) {
        EXPECT_EQ(edit.text(), row.name);
        EXPECT_EQ(text.text(), QString::fromUtf16(row.price));
        EXPECT_EQ(check.isChecked(), row.active);
        EXPECT_EQ(group.currentText(), row.group);
        articles->next();
    }
}

TEST_F(DataWidgets, ControlsEditTheRecordWhenTheUserChangesThem) {
    DBEdit edit;
    DBCheckBox check("Aktiv");
    DBLookupComboBox group;
    edit.setField(articles.get(), "BEZEICHNUNG");
    check.setField(articles.get(), "AKTIV");
    group.setList(groups.get(), "ID", "NAME");
    group.setField(articles.get(), "GRUPPE");
    articles->open();

    edit.setFocus();
    edit.selectAll();
    // A typed key puts the record into edit at once, though the text reaches the field only when
    // the record is posted.
    pressKey(&edit, Qt::Key_X, "x");
    EXPECT_EQ(articles->state(), db::dsEdit);
    EXPECT_EQ(edit.text(), "x");
    check.click();
    // The signal is emitted directly, as if the user picked the second list entry, group 2.
    Q_EMIT group.activated(1);
    EXPECT_EQ(articles->fieldByName("AKTIV").asBoolean(), false);
    EXPECT_EQ(articles->fieldByName("GRUPPE").asInteger(), 2);

    // The typed text reaches the field when the record is posted.
    articles->post();
    EXPECT_STREQ(articles->fieldByName("BEZEICHNUNG").asString().c_str(), "x");
    // first() makes the controls read the posted record again.
    articles->first();
    EXPECT_EQ(edit.text(), "x");
    EXPECT_FALSE(check.isChecked());
    EXPECT_EQ(group.currentText(), "Saft");
}
