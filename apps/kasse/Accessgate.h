#pragma once
// Accessgate: who passes the till's order server. A request path passes when
// it is "/" followed by the password; the password is checked against its
// stored hash, which is slow on purpose, so the checks are rationed: a worker
// never waits for a free check, it is refused at once instead.

#include "core/strings.h"
#include "net/socketstream.h"

#include <sodium.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

class AccessGate {
public:
    // Milliseconds of a clock that only moves forward.
    using Milliseconds = std::function<std::int64_t()>;

    // accessPath: "/" followed by the stored password value (its hash, or a
    // clear value an older version stored); empty: no request passes.
    explicit AccessGate(const vesk::STRING& accessPath, Milliseconds now = vesk::net::steadyMilliseconds);
    AccessGate(const AccessGate&) = delete;
    AccessGate& operator=(const AccessGate&) = delete;

    // passes; wrongPassword when the path was checked (or is known) wrong;
    // notNow when no check is left for the address at the moment.
    enum class Verdict { passes, wrongPassword, notNow };
    // The verdict on a request for path from the client address (network order).
    Verdict check(const vesk::STRING& path, std::uint32_t address);
    // The verdict check would give without a hash check, where there is one: a
    // path that no password makes, another path than the one that passed, or an
    // address whose delay runs. Never waits.
    std::optional<Verdict> verdictAtOnce(const vesk::STRING& path, std::uint32_t address);
    // The password hash checks made so far.
    int checksMade() const { return checks.load(); }

private:
    using Digest = std::array<unsigned char, crypto_generichash_BYTES>;
    // Wrong passwords from one client address: until its delay has passed, which
    // doubles with each failure, that address gets no further hash check.
    struct Backoff {
        int failures = 0;
        std::int64_t until = 0;
    };
    enum class Admission { check, sameCheckRuns, refused };

    static Digest digestOf(const vesk::STRING& path);
    // Under mutex: whether path has passed, and if so, whether this is it.
    std::optional<bool> knownAnswer(const Digest& digest) const;
    // Under mutex: takes a check from the budget, or says why not.
    Admission admit(const Digest& digest, std::uint32_t address, std::int64_t now);
    void refill(std::int64_t now);
    // The address's entry; forgets the long expired ones when there are too many.
    Backoff& entryFor(std::uint32_t address, std::int64_t now);
    void failed(std::uint32_t address, std::int64_t now);
    // Under mutex: the check of digest has ended; those who wait for it take its result.
    void endCheck(const Digest& digest);
    bool passwordInPath(const vesk::STRING& path);

    const vesk::STRING accessPath;
    const Milliseconds clock;
    std::atomic<int> checks{0};

    // Held only for bookkeeping, never while a hash is checked.
    std::mutex mutex;
    std::condition_variable checkEnded;
    // The request path that passed. Once one has, every other path is known to
    // be wrong, and paths are compared with it instead of paying for the check.
    std::optional<Digest> acceptedDigest;                // guarded by mutex
    std::unordered_map<std::uint32_t, Backoff> backoffs; // guarded by mutex
    // The paths being checked; a request for one of them takes that check's result.
    std::set<Digest> running;       // guarded by mutex
    double checksLeft;              // guarded by mutex
    std::int64_t checksCounted = 0; // guarded by mutex
};
