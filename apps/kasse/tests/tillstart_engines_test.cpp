// One till per database, on each engine.
#include "apps/kasse/tests/enginetill.h"
#include "apps/kasse/tests/onetill.h"

template <typename Engine> class TillStart : public TillOnEngine<Engine> {};
TYPED_TEST_SUITE(TillStart, engines::All, engines::Names);

TYPED_TEST(TillStart, OneTillRunsOnADatabase) {
    expectOneTillPerDatabase(this->messages, this->programPath().c_str());
}
