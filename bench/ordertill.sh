# Sourced by the order benchmarks (bench/order_kill_load.sh, bench/order_soak.sh):
# the till's Release build in $build, and in $work a copy of the demonstration
# data whose order server listens on $port with the password $password; sets
# $db to its database and $firstSale to the last sale before the run.

order_till_build() {
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j4 --target kasse initial_database mkdb >/dev/null
}

order_till_data() {
    mkdir -m 700 "$work/RIVOD" "$work/temp"
    cp "$build/data/RIVOD/database.sqlite" "$work/RIVOD/database.sqlite"
    printf '[RIVOD]\nTYPE=STANDARD\nPATH=%s\n' "$work/RIVOD" >"$work/aliases.cfg.new"
    VESK_DB_CONFIG="$work/aliases.cfg.new" "$build/dbtools/schema/mkdb" --alias RIVOD \
        --data "$root/scripts/run-demo.sql" >/dev/null
    mv "$work/aliases.cfg.new" "$work/aliases.cfg"
    db="$work/RIVOD/database.sqlite"
    # The server on, with a password stored in the clear as older versions did.
    sqlite3 "$db" "delete from config where entry_name in ('enableServer', 'serverPort', 'password');
      insert into config (entry_name, int_value) values ('enableServer', 1), ('serverPort', $port);
      insert into config (entry_name, string_value) values ('password', '$password');"
    firstSale="$(sqlite3 "$db" 'select coalesce(max(ID), 0) from VERKAUF')"
}
