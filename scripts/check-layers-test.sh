#!/bin/bash
# The layer check passes on the tree and fails on each planted include that
# points up a floor or into another program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/check-layers.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
plant() { # file, include that must be refused
    rm -rf "${tree:?}"/*
    mkdir -p "$tree/$(dirname "$1")"
    printf '#include "core/strings.h"\n#include "%s"\n' "$2" > "$tree/$1"
    if "$here/check-layers.sh" "$tree" 2>/dev/null; then
        echo "not refused: $1 including $2" >&2
        exit 1
    fi
}
plant lib/core/strings.cpp platform/db/query.h
plant lib/net/socket.cpp apps/kasse/Verkauffrm.h
plant platform/db/query.cpp dbtools/schema/schema.h
plant dbtools/schema/schema.cpp apps/common/Config.h
plant apps/common/Config.cpp apps/kasse/Tilldb.h
plant apps/awrViewer/main.cpp apps/kasse/Statusfrm.h
plant apps/tillbase/tests/admin.h apps/kasse/tests/tillschema.h
plant apps/kasse/Verkauffrm.cpp system/tests/helper.h
plant apps/kasse/till/Sale.cpp apps/kasse/Verkauffrm.h
plant apps/kasse/till/Sale.cpp platform/ui/dbgrid.h
plant apps/kasse/till/Sale.cpp platform/chart/chart.h
plant apps/kasse/till/Sale.cpp apps/common/Statusfrm.h
plant apps/common/Config.cpp platform/ui/dbgrid.h
plant apps/common/Config.h apps/common/Statusfrm.h
plant lib/core/files.cpp net/httpserver.h
plant lib/css/values.cpp xml/tree.h
plant lib/xml/tree.cpp html/element.h
plant lib/html/element.cpp net/socket.h
plant platform/os/process.cpp platform/db/query.h
plant platform/db/query.cpp platform/ui/dbgrid.h
plant platform/chart/chart.cpp platform/ui/dbgrid.h
plant lib/core/tests/files_test.cpp testsupport/db/backend.h
plant platform/os/tests/process_test.cpp testsupport/db/engines.h
plant lib/testsupport/tempfolder.cpp platform/db/query.h
plant lib/testsupport/clock.cpp xml/tree.h
plant lib/testsupport/db/engines.cpp platform/ui/dbgrid.h
# What each floor may use passes.
rm -rf "${tree:?}"/*
mkdir -p "$tree/apps/kasse/till" "$tree/system/tests" "$tree/lib/net" "$tree/platform/ui" "$tree/lib/core/tests" \
    "$tree/platform/db/tests" "$tree/lib/testsupport/db"
printf '#include "core/strings.h"\n#include "testsupport/tempfolder.h"\n' > "$tree/lib/core/tests/files_test.cpp"
printf '#include "testsupport/db/engines.h"\n#include "testsupport/clock.h"\n' > "$tree/platform/db/tests/x_test.cpp"
printf '#include "platform/db/query.h"\n#include "testsupport/tempfolder.h"\n' > "$tree/lib/testsupport/db/backend.h"
printf '#include "core/strings.h"\n#include "html/element.h"\n#include "xml/tree.h"\n' > "$tree/lib/net/server.cpp"
printf '#include "platform/db/query.h"\n#include "platform/chart/chart.h"\n#include "platform/os/process.h"\n' > "$tree/platform/ui/grid.cpp"
printf '#include "apps/kasse/till/Tilldb.h"\n#include "platform/db/query.h"\n#include "apps/common/Config.h"\n' \
    > "$tree/apps/kasse/till/Sale.cpp"
printf '#include "apps/common/Config.h"\n#include "dbtools/schema/schema.h"\n#include "apps/kasse/till/Tilldb.h"\n' \
    > "$tree/apps/kasse/Verkauffrm.cpp"
printf '#include "apps/kasse/till/Tilldb.h"\n#include "apps/setup/Installation.h"\n' > "$tree/system/tests/x_test.cpp"
"$here/check-layers.sh" "$tree"
echo "layer check: refuses every planted include"
