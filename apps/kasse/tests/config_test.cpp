// The settings store and the dialog's write-back, on each engine.
#include "apps/kasse/tests/configstore.h"
