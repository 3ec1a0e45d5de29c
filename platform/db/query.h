#pragma once
// A query: SQL lines with typed ":name" parameters, bound as values (never
// pasted into the text), opened as a data set or run with execSQL. A query can
// be unidirectional (one pass, no buffer), and a live query of a single table
// can edit its rows.

#include "platform/db/dataset.h"
#include "platform/db/driver.h"
#include "platform/db/session.h"

#include "core/stringarrays.h"

#include <cmath>
#include <memory>
#include <vector>

namespace vesk::db {

class Param {
public:
    explicit Param(const STRING& name) : name_(name) {}

    const STRING& name() const { return name_; }
    FieldType dataType() const { return type; }
    const Value& value() const { return data; }
    // True once a value (or NULL) has been set.
    bool bound() const { return isBound; }
    bool isNull() const { return data.isNull(); }

    void setAsString(const STRING& v) { set(ftString, Value(v)); }
    void setAsInteger(int32_t v) { set(ftInteger, Value(int64_t(v))); }
    void setAsLargeInt(int64_t v) { set(ftLargeint, Value(v)); }
    void setAsFloat(double v) { set(ftFloat, Value(v)); }
    void setAsCurrency(double v) { set(ftCurrency, Value(v)); }
    void setAsBoolean(bool v) { set(ftBoolean, Value(int64_t(v))); }
    void setAsDateTime(double days) { set(ftDateTime, Value(DayCount{days})); }
    void setAsDate(double days) { set(ftDate, Value(DayCount{std::floor(days), true})); }
    void setAsTime(double days) { set(ftTime, Value(DayCount{days})); }
    // NULL of the parameter's type.
    void clear() { set(type, Value()); }

private:
    void set(FieldType t, const Value& v) {
        type = t;
        data = v;
        isBound = true;
    }

    STRING name_;
    FieldType type = ftUnknown;
    Value data;
    bool isBound = false;
};

// Takes a query's rows as they are read.
class RowReader {
public:
    virtual ~RowReader() = default;
    // The columns of the rows that follow. It comes again, with the settled
    // types, before all rows come again when a guessed type settled otherwise.
    virtual void begin(const std::vector<ColumnInfo>& columns) = 0;
    virtual void row(const std::vector<Value>& values) = 0;
};

class Query : public DataSet {
public:
    explicit Query(Session& session = Session::defaultSession());
    ~Query() override;

    // Changing the statement closes the query; parameters keep the values of
    // the same names.
    ArrayOfStrings sql() const { return lines; }
    void setSQL(const STRING& text);
    void addSQL(const STRING& line);
    void clearSQL();
    STRING sqlText() const;

    int paramCount() const { return static_cast<int>(parameters.size()); }
    Param& param(int index) { return *parameters.at(static_cast<size_t>(index)); }
    // Raises DatabaseError "Parameter 'X' not found".
    Param& paramByName(const STRING& name);

    // Runs the statement without a result set; returns the rows it changed.
    int execSQL();
    int rowsAffected() const { return affected; }

    bool uniDirectional() const { return oneWay; }
    void setUniDirectional(bool on);
    // A live query of one table can edit, insert and delete its rows.
    bool requestLive() const { return live; }
    void setRequestLive(bool on);
    bool canModify() const override;
    bool unidirectional() const override { return oneWay; }

    // Opening in steps, so that a worker can read the rows once, as it writes
    // them: startAhead runs the statement of a closed query up to its first row
    // (its errors arise here); readAhead, on one thread at a time, reads the
    // rows and hands them to the reader; the next open() shows those rows
    // without running the statement again.
    void startAhead();
    void readAhead(RowReader& reader);

protected:
    std::unique_ptr<RowSource> openSource() override;

private:
    class Source;
    class Result;
    void statementChanged();
    std::vector<Value> boundValues() const;

    ArrayOfStrings lines;
    std::vector<std::unique_ptr<Param>> parameters;
    // The statement with '?' in place of each ":name", and the parameter of each.
    std::string parsedSql;
    std::vector<int> placeholders;
    std::unique_ptr<Result> ahead;
    bool aheadRead = false;
    bool oneWay = false;
    bool live = false;
    int affected = 0;
};

} // namespace vesk::db
