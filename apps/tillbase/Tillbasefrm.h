#pragma once
// Tillbasefrm: the till's own schema, with the rules that carry the data of
// old databases over, and the administration dialog of the till's database.

#include "apps/tillbase/Dbconvertfrm.h"
#include "core/sorted.h"
#include "core/strings.h"
#include "dbtools/schema/schema.h"

#include <set>

// One article of the source of an upgrade: key is its old ID.
struct ArtikelIdMap {
    int key = 0;
    // The ID of the article it was merged into.
    int newId = 0;
    // Its old barcode.
    vesk::STRING code;
};

// The state of one copy that both its schemas share: the old articles, filled
// by the source side and read by the destination side. Every new schema
// empties it, so each copy begins with an empty map.
struct TillCopyContext {
    vesk::Map<ArtikelIdMap> artikelIdMap;
};

// Up to version 2 an article carried its barcode in ARTIKEL.CODE and names
// could repeat. Copied into a later version, articles of one name become one,
// their lines follow the kept article, and the barcodes move to ARTIKEL_CODE.
// An upgrade (a source older than its destination) also drops the sales with
// total 0 that have no lines, so that no stock and no balance changes. Table
// names compare without case.
class TillbaseSchema : public vesk::vcl::DatabaseSchema {
public:
    explicit TillbaseSchema(TillCopyContext& copy);

    std::unique_ptr<vesk::db::DataSet> openTable(const vesk::STRING& tableName) override;
    void closeTable(std::unique_ptr<vesk::db::DataSet> set, const vesk::STRING& tableName) override;
    int copyTable(vesk::vcl::DatabaseSchema& sourceSchema, const vesk::STRING& tableName,
                  vesk::vcl::ProgressLoger* logger) override;
    bool acceptRecord(vesk::db::DataSet& source, const vesk::STRING& tableName) override;
    void beforePost(vesk::db::DataSet& destination, const vesk::STRING& tableName) override;
    bool buildsTable(const vesk::STRING& tableName) const override;
    // Between two databases of one version no rule changes a row.
    bool copiesRowsUnchanged(const vesk::vcl::DatabaseSchema& sourceSchema) const override;

    // The BEZEICHNUNG of the last article accepted and the ID it keeps.
    vesk::STRING lastName;
    int keptId = -1;

private:
    // On the source: whether the copy goes into a newer version.
    bool upgrading() const { return dbVersion < destinationVersion; }
    bool mergesArticles() const { return dbVersion <= 2 && destinationVersion > 2; }
    bool acceptArticle(vesk::db::DataSet& source);
    void writeArticleCodes();

    // The copy's old articles.
    vesk::Map<ArtikelIdMap>& artikelIdMap;
    // The version of the destination that this (source) schema is copied into.
    int destinationVersion = -1;
    bool articleKept = false;
    // On the source of an upgrade: the sales that lines name.
    std::set<int> idsOfSalesWithLines();
    std::set<int> salesWithLines;
};

// The dialog of the till's database RIVOD.
class TTillbaseConvertForm : public TDbConvertForm {
public:
    TTillbaseConvertForm(TConfigDataModule& settings, TLoginForm& login, QWidget* owner = nullptr,
                         const vesk::STRING& programFile = vesk::STRING(),
                         const vesk::STRING& commandLine = vesk::STRING());

    vesk::STRING getAliasName() const override { return "RIVOD"; }
    std::unique_ptr<vesk::vcl::DatabaseSchema> createSchema() const override;

    // Shared by the two schemas of each copy.
    mutable TillCopyContext copyContext;
};
