// Quotes and comments hide '?' and ":name" from the parameter scan on each
// engine.

#include "platform/db/query.h"
#include "testsupport/db/engines.h"

#include <string>

using namespace vesk;
using namespace vesk::db;

template <typename Engine> class SqlText : public EngineTest<Engine> {};
TYPED_TEST_SUITE(SqlText, engines::All, engines::Names);

TYPED_TEST(SqlText, QuotesAndCommentsHideMarksOnEveryEngine) {
    // In 'it''s ? :b' the doubled quote does not end the literal, so the scan must still treat '?
    // :b' as text; the engine returns it as it's ? :b.
    struct Case {
        // False for statements in PostgreSQL syntax (casts with ::, dollar quoting); these are
        // skipped unless the fixture's postgres flag is set.
        bool bothEngines;
        std::string sql;
        std::string s; // the column S, the text that hid the marks
    } cases[] = {
        {true, "select 's' as S, /* why? :b */ :a as X", "s"},
        {true, "select 's' as S, :a as X -- why? :b", "s"},
        {true, "select '? :b' as S, :a as X", "? :b"},
        {true, "select 'it''s ? :b' as S, :a as X", "it's ? :b"},
        {true, "select \"? :b\" as S, :a as X from (select 'q' as \"? :b\") t", "q"},
        {true, "select '--' as S, :a as X", "--"},
        {true, "select '/*' as S, :a as X -- */ ?", "/*"},
        {true, "select 's' as S /* ' */, :a as X", "s"},
        {false, "select '5'::integer + 1 as S, :a as X", "6"},
        {false, "select $$it's ? :b$$ as S, :a as X", "it's ? :b"},
        {false, "select $t$ ? $$ :b $t$ as S, :a as X", " ? $$ :b "},
    };
    for (const Case& c : cases) {
        if (!c.bothEngines && !this->postgres) continue;
        SCOPED_TRACE(c.sql);
        Query q;
        q.setDatabaseName("testdb");
        q.setSQL(c.sql.c_str());
        // Each statement holds exactly one real mark, :a; any other count means a quoted or
        // commented '?' or ':b' was taken for a parameter.
        ASSERT_EQ(q.paramCount(), 1);
        q.paramByName("a").setAsInteger(7);
        q.open();
        // S shows that the quoted text reached the engine unchanged, and X being 7 shows that the
        // one parameter was bound where :a stands.
        EXPECT_STREQ(q.fieldByName("S").asString().c_str(), c.s.c_str());
        EXPECT_STREQ(q.fieldByName("X").asString().c_str(), "7");
    }
}
