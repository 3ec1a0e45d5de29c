#pragma once
// Tilldb: the rules that every window of the till keeps on its database
// "tillbase" (alias RIVOD): new ids, durable posts, and the figures that are
// derived from the tables, never stored.

#include "platform/db/query.h"
#include "platform/db/table.h"

#include "core/strings.h"

#include <cstdint>
#include <initializer_list>

inline constexpr const char* tillDatabaseName = "tillbase";
inline constexpr const char* tillAliasName = "RIVOD";

// ID of the row being inserted := the largest ID of the table plus 1 (1 for an
// empty table). Each table's after-insert event calls it.
void takeNextId(vesk::db::Table& table);

// Stock of an article: BESTAND - pieces sold + pieces delivered (inventory
// corrections with their sign); 0 for an unknown id.
int articleStock(int articleId);

// Balance of an account: KONTOSTAND - its debits + its credits + the totals
// of its sales; 0 for an unknown id.
double accountBalance(int accountId);

// A sale is open while it is not completed and was started at most an hour ago.
bool saleIsOpen(bool completed, double started);
// Whether the data set's current row is being edited or inserted.
bool beingEdited(const vesk::db::DataSet& dataSet);
// Whether the current row of a VERKAUF data set is an open sale; false when there is none.
bool isOpenSale(vesk::db::DataSet& sales);

// The quantity that a typed text stands for: its leading decimal integer
// (after blanks and a sign) when that is 1 to 999, else 0.
int typedQuantity(const vesk::STRING& text);

// Whether the text holds a control character, which neither a code nor a password holds.
bool hasControlBytes(const vesk::STRING& text);

// Every amount the till stores is a whole number of cents: ApplicationError
// "<label>: nur ganze Cent (höchstens zwei Nachkommastellen)" for a finer one.
void checkCents(double amount, const vesk::STRING& label);
// The same for every money field of the record being posted; NULL passes.
void checkCents(const vesk::db::DataSet& record);

// An amount as "%.2f" would write it, with "." whatever the locale.
vesk::STRING moneyText(double amount);

// The id of the account with exactly this code, the lowest when several have
// it; an empty code finds the account whose code is empty or NULL (Kasse).
// -1 when there is none.
int findAccountId(const vesk::STRING& code);

// Names a table component and puts it on the till's database with its order
// (an empty index: the primary key).
void setUpTable(vesk::db::Table& table, const char* componentName, const char* tableName,
                const char* indexName);
// Names a query component and puts it on the till's database with its SQL lines.
void setUpQuery(vesk::db::Query& query, const char* componentName, std::initializer_list<const char*> lines);
// The rules every table of the till keeps: the new row's ID in the after-insert
// event, and a flush of the table after each post.
void keepTillRules(vesk::db::Table& table);
