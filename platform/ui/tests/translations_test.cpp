#include "platform/ui/translations.h"

#include "platform/ui/dbnavigator.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/qtext.h"
#include "platform/ui/tests/datawidgets.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

using namespace vesk;
using namespace vesk::ui;

namespace {

class GermanTexts : public DataWidgets {
protected:
    void SetUp() override {
        DataWidgets::SetUp();
        ASSERT_TRUE(useGermanTexts()) << "Qt's German translations (qt6-translations-l10n) are missing";
    }
};

} // namespace

TEST_F(GermanTexts, MessageBoxesHaveGermanButtons) {
    struct Case {
        MessageButtons buttons;
        std::vector<std::string> texts;
        MessageResult closed;
    };
    const Case cases[] = {
        {MessageButtons::YesNo, {"Ja", "Nein"}, MessageResult::No},
        {MessageButtons::OkCancel, {"OK", "Abbrechen"}, MessageResult::Cancel},
        {MessageButtons::Ok, {"OK"}, MessageResult::Ok},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        QTimer::singleShot(0, [&texts] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* button : box->buttons())
                texts.push_back(button->text().remove('&').toStdString());
            box->escapeButton()->click();
        });
        EXPECT_EQ(messageBox("Fortfahren?", "Kasse", MessageIcon::Question, c.buttons), c.closed);
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> expected = c.texts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(GermanTexts, NavigatorAsksAndHintsInGerman) {
    MessageRecorder recorder;
    DBNavigator navigator;
    navigator.setDataSet(articles.get());
    articles->open();
    click(navigator.button(DBNavigator::nbDelete));
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(toQString(recorder.messages()[0].caption), QString::fromUtf16(u"Bestätigung"));
    EXPECT_EQ(toQString(recorder.messages()[0].text), QString::fromUtf16(u"Datensatz löschen?"));
    EXPECT_EQ(articles->recordCount(), 5) << "cancelled";
    EXPECT_EQ(navigator.button(DBNavigator::nbFirst)->toolTip(), "Erster Datensatz");
    EXPECT_EQ(navigator.button(DBNavigator::nbRefresh)->toolTip(), "Daten aktualisieren");
}
