/*
 * Switches the GUI layer between English and German. In German, Qt's own translation files for
 * qtbase are installed together with a translator that looks up the layer's own texts in a fixed
 * table, and the default locale is set to match. Both translators are made once and given the
 * application object as parent. useLanguage removes them each time before it installs anything, so
 * switching back and forth never installs either one twice.
 */
#include "platform/ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace vesk::ui {

namespace {

// One entry of the table: the context and English text that Qt looks up, and the German text that
// is returned for them.
struct Translation {
    const char* context;
    const char* english;
    const char16_t* german;
};

// The GUI layer's standard texts in German.
const Translation germanTexts[] = {
    {"DBNavigator", "First record", u"Erster Datensatz"},
    {"DBNavigator", "Prior record", u"Vorheriger Datensatz"},
    {"DBNavigator", "Next record", u"Nächster Datensatz"},
    {"DBNavigator", "Last record", u"Letzter Datensatz"},
    {"DBNavigator", "Insert record", u"Datensatz einfügen"},
    {"DBNavigator", "Delete record", u"Datensatz löschen"},
    {"DBNavigator", "Edit record", u"Datensatz bearbeiten"},
    {"DBNavigator", "Post edit", u"Daten übernehmen"},
    {"DBNavigator", "Cancel edit", u"Bearbeitung abbrechen"},
    {"DBNavigator", "Refresh data", u"Daten aktualisieren"},
    {"DBNavigator", "Delete record?", u"Datensatz löschen?"},
    {"DBNavigator", "Confirm", u"Bestätigung"},
    {"Application", "Unknown exception", u"Unbekannte Exception"},
    {"Database", "The connection to the database %1 was lost and is restored.",
     u"Die Verbindung zur Datenbank %1 war unterbrochen und ist wiederhergestellt."},
    {"Database",
     "The connection to the database is lost and could not be restored.\nThe database's message: %1",
     u"Die Verbindung zur Datenbank ist unterbrochen und konnte nicht wiederhergestellt werden.\n"
     u"Meldung der Datenbank: %1"},
    {"Database",
     "The connection to the database was lost and is restored. The change in progress was not saved.\nThe "
     "database's message: %1",
     u"Die Verbindung zur Datenbank war unterbrochen und ist wiederhergestellt. Die gerade vorgenommene "
     u"Änderung wurde nicht gespeichert.\nMeldung der Datenbank: %1"},
    {"Database",
     "The connection to the database was lost and is restored. The open transaction was rolled back: none of "
     "its changes were saved.\nThe database's message: %1",
     u"Die Verbindung zur Datenbank war unterbrochen und ist wiederhergestellt. Die offene Transaktion wurde "
     u"zurückgesetzt: keine ihrer Änderungen ist gespeichert.\nMeldung der Datenbank: %1"},
    {"Database", "Please enter %1", u"Bitte %1 eingeben"},
};

// Translator over germanTexts: a linear search by exact match of context and English text. An
// empty QString means no entry, and Qt then tries the other translators or keeps the source text.
class GuiLayerGerman : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        (void)disambiguation;
        (void)n;
        for (const Translation& text : germanTexts)
            if (std::strcmp(text.context, context) == 0 && std::strcmp(text.english, sourceText) == 0)
                return QString::fromUtf16(text.german);
        return {};
    }
    // Reports itself as not empty, so that Qt consults it although it has loaded no file.
    bool isEmpty() const override { return false; }
};

// Qt's German texts, loaded once; null when they are not installed.
QTranslator* qtGerman() {
    // Loads "qtbase_de_DE" or a shorter form of it from Qt's translations folder, once only. When
    // no file loads, it returns null and stays null for the rest of the run.
    static QTranslator* texts = [] {
        auto* loaded = new QTranslator(QCoreApplication::instance());
        if (loaded->load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return loaded;
        delete loaded;
        return static_cast<QTranslator*>(nullptr);
    }();
    return texts;
}

GuiLayerGerman* ownGerman() {
    static GuiLayerGerman* texts = [] {
        auto* made = new GuiLayerGerman;
        made->setParent(QCoreApplication::instance());
        return made;
    }();
    return texts;
}

} // namespace

// Removes both German translators first, so a call in either language starts from none. In
// English, it installs none and sets the US locale. In German, it sets the German locale and
// installs the layer's own translator and, if it loaded, Qt's. It returns false when Qt's German
// texts are missing, even though the locale and the own texts are already German by then.
bool useLanguage(Language language) {
    QCoreApplication::removeTranslator(ownGerman());
    if (qtGerman()) QCoreApplication::removeTranslator(qtGerman());
    if (language == Language::english) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return true;
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCoreApplication::installTranslator(ownGerman());
    if (!qtGerman()) return false;
    QCoreApplication::installTranslator(qtGerman());
    return true;
}

} // namespace vesk::ui
