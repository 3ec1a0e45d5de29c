#include "apps/tillbase/Tillbasefrm.h"

#include "platform/db/field.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <QPushButton>
#include <typeinfo>

using namespace vesk;

namespace {

bool named(const STRING& tableName, const char* name) {
    return tableName.compareCI(name) == 0;
}

} // namespace

TillbaseSchema::TillbaseSchema(TillCopyContext& copy) : artikelIdMap(copy.artikelIdMap) {
    artikelIdMap.clear();
}

std::unique_ptr<db::DataSet> TillbaseSchema::openTable(const STRING& tableName) {
    if (named(tableName, "VERKAUF") && upgrading()) salesWithLines = idsOfSalesWithLines();
    if (!named(tableName, "ARTIKEL") || !mergesArticles()) return DatabaseSchema::openTable(tableName);
    // Articles of one name follow each other, so the first of each name is kept.
    auto query = std::make_unique<db::Query>(database()->session());
    query->setDatabaseName(database()->databaseName());
    query->setSQL("select * from ARTIKEL order by BEZEICHNUNG");
    query->open();
    lastName = STRING();
    keptId = -1;
    articleKept = false;
    artikelIdMap.clear();
    return query;
}

void TillbaseSchema::closeTable(std::unique_ptr<db::DataSet> set, const STRING& tableName) {
    DatabaseSchema::closeTable(std::move(set), tableName);
    // Only the destination of a merge has a version above 2 while the map is filled.
    if (artikelIdMap.size() > 0 && dbVersion > 2 && named(tableName, "ARTIKEL")) writeArticleCodes();
}

// Every old article with a code gets a row; the ID counts every old article.
void TillbaseSchema::writeArticleCodes() {
    std::unique_ptr<db::DataSet> codes = DatabaseSchema::openTable("ARTIKEL_CODE");
    db::Field& id = codes->fieldByName("ID");
    db::Field& article = codes->fieldByName("ARTIKEL");
    db::Field& code = codes->fieldByName("CODE");
    int counter = 1;
    for (const ArtikelIdMap& entry : artikelIdMap) {
        if (!entry.code.isEmpty()) {
            codes->insert();
            id.setAsInteger(counter);
            article.setAsInteger(entry.newId);
            code.setAsString(entry.code);
            codes->post();
        }
        ++counter;
    }
    DatabaseSchema::closeTable(std::move(codes), "ARTIKEL_CODE");
}

int TillbaseSchema::copyTable(vcl::DatabaseSchema& sourceSchema, const STRING& tableName,
                              vcl::ProgressLoger* logger) {
    if (auto* source = dynamic_cast<TillbaseSchema*>(&sourceSchema)) source->destinationVersion = dbVersion;
    return DatabaseSchema::copyTable(sourceSchema, tableName, logger);
}

bool TillbaseSchema::acceptRecord(db::DataSet& source, const STRING& tableName) {
    if (named(tableName, "ARTIKEL") && mergesArticles()) return acceptArticle(source);
    if (!upgrading()) return true;
    // A free sale with lines stays: its lines count in stock, and left without
    // their sale they would fall to the next sale that takes its ID.
    if (named(tableName, "VERKAUF"))
        return source.fieldByName("GESAMTPREIS").asFloat() != 0 ||
               salesWithLines.contains(source.fieldByName("ID").asInteger());
    return true;
}

std::set<int> TillbaseSchema::idsOfSalesWithLines() {
    db::Query query(database()->session());
    query.setDatabaseName(database()->databaseName());
    query.setSQL("select distinct VERKAUF from VERKAUF_ARTIKEL");
    std::set<int> ids;
    for (query.open(); !query.eof(); query.next())
        ids.insert(query.field(0).asInteger());
    return ids;
}

bool TillbaseSchema::acceptArticle(db::DataSet& source) {
    const STRING name = source.fieldByName("BEZEICHNUNG").asString();
    const STRING code = source.fieldByName("CODE").asString();
    const int id = source.fieldByName("ID").asInteger();
    const bool accepted = !articleKept || name != lastName;
    if (accepted) {
        lastName = name;
        keptId = id;
        articleKept = true;
    }
    ArtikelIdMap& entry = artikelIdMap[id];
    entry.newId = keptId;
    entry.code = code;
    return accepted;
}

void TillbaseSchema::beforePost(db::DataSet& destination, const STRING& tableName) {
    if (artikelIdMap.size() == 0 ||
        !(named(tableName, "VERKAUF_ARTIKEL") || named(tableName, "LIEFERUNG_ARTIKEL")))
        return;
    db::Field& article = destination.fieldByName("ARTIKEL");
    if (article.isNull()) return;
    const int at = artikelIdMap.findElement(article.asInteger());
    // A line of an article the old database no longer held keeps its value.
    if (at < 0) return;
    const int newId = artikelIdMap.elementAt(static_cast<unsigned>(at)).newId;
    if (newId != article.asInteger()) article.setAsInteger(newId);
}

bool TillbaseSchema::buildsTable(const STRING& tableName) const {
    return dbVersion <= 2 && named(tableName, "ARTIKEL_CODE");
}

bool TillbaseSchema::copiesRowsUnchanged(const vcl::DatabaseSchema& sourceSchema) const {
    // A schema derived from this one may have hooks of its own.
    return typeid(*this) == typeid(TillbaseSchema) && typeid(sourceSchema) == typeid(TillbaseSchema) &&
           sourceSchema.dbVersion == dbVersion;
}

TTillbaseConvertForm::TTillbaseConvertForm(TConfigDataModule& settings, TLoginForm& login, QWidget* owner,
                                           const STRING& programFile, const STRING& commandLine)
    : TDbConvertForm(settings, login, owner, programFile, commandLine) {
    setWindowTitle("Tillbase Management");
    SessionButton->setEnabled(false);
    unlockAvailable = false;
}

std::unique_ptr<vcl::DatabaseSchema> TTillbaseConvertForm::createSchema() const {
    return std::make_unique<TillbaseSchema>(copyContext);
}
