#include "platform/db/tests/sqlite_backend.h"

#include "datascript.h"
#include "core/charset.h"

using vesk::operator""_ansi;

TEST(SplitDataScript, CutsAtSemicolonsOutsideQuotesAndDropsComments) {
    struct Case {
        const char* script;
        std::vector<std::string> statements;
    } cases[] = {
        {"", {}},
        {" ;\n; -- nothing\n", {}},
        {"SELECT 1;SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"INSERT INTO T VALUES ('a;b', 'c--d');", {"INSERT INTO T VALUES ('a;b', 'c--d')"}},
        {"-- head; still comment\nSELECT 1 -- tail;\n, 2;", {"SELECT 1 \n, 2"}},
        {"SELECT \"x;y\" FROM T", {"SELECT \"x;y\" FROM T"}},
        {"SELECT 'Weiß';", {"SELECT 'Weiß'"_ansi}},
        {"/* a; b */ SELECT 1/* c; */FROM T; /* only; a comment */", {"SELECT 1 FROM T"}},
        {"SELECT 'it''s; -- x', 2;", {"SELECT 'it''s; -- x', 2"}},
        {"SELECT $$a; 'b$$; SELECT $t$ ; $$ ; $t$", {"SELECT $$a; 'b$$", "SELECT $t$ ; $$ ; $t$"}},
    };
    for (const Case& c : cases) {
        ArrayOfStrings got = splitDataScript(c.script);
        std::vector<std::string> texts;
        for (unsigned i = 0; i < got.size(); ++i)
            texts.emplace_back(got[i].c_str());
        EXPECT_EQ(texts, c.statements) << c.script;
    }
}
