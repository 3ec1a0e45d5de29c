#include "apps/kasse/Accessgate.h"

#include "apps/kasse/Password.h"
#include "apps/kasse/till/Tilldb.h"
#include "core/charset.h"

#include <algorithm>
#include <utility>

using namespace vesk;

namespace {

// Hash checks take memory (64 MiB each) and time: two run at once at most, and
// addresses that failed before (or were refused) leave one of them, and the
// last tokens of the budget, to addresses that have not, so that a device
// logging in for the first time is checked at once while a flood runs.
constexpr int checkSlots = 2;
constexpr double checksPerSecond = 4;
constexpr double checkBurst = 4;
constexpr double keptForNewAddresses = 2;
constexpr std::int64_t overBudgetHoldMs = 1000;
constexpr std::int64_t firstBackoffMs = 250;
constexpr std::int64_t longestBackoffMs = 30000;
constexpr size_t backoffsKept = 4096;

AccessGate::Verdict verdictOf(bool passed) {
    return passed ? AccessGate::Verdict::passes : AccessGate::Verdict::wrongPassword;
}

} // namespace

// Passwords and codes are typed or scanned text: no control character is part of one.
AccessGate::AccessGate(const STRING& accessPath, Milliseconds now)
    : accessPath(accessPath), clock(std::move(now)), checksLeft(checkBurst) {}

// A fixed-length digest, so that comparing paths takes the same time whatever their lengths.
AccessGate::Digest AccessGate::digestOf(const STRING& path) {
    Digest out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(path.c_str()),
                       path.strlen(), nullptr, 0);
    return out;
}

std::optional<bool> AccessGate::knownAnswer(const Digest& digest) const {
    if (!acceptedDigest) return std::nullopt;
    return sodium_memcmp(acceptedDigest->data(), digest.data(), digest.size()) == 0;
}

void AccessGate::refill(std::int64_t now) {
    checksLeft =
        std::min(checkBurst, checksLeft + static_cast<double>(now - checksCounted) * checksPerSecond / 1000);
    checksCounted = now;
}

AccessGate::Admission AccessGate::admit(const Digest& digest, std::uint32_t address, std::int64_t now) {
    refill(now);
    const auto found = backoffs.find(address);
    if (found != backoffs.end() && now < found->second.until) return Admission::refused;
    // A device sends its first requests together: they share one check.
    if (running.contains(digest)) return Admission::sameCheckRuns;
    const bool known = found != backoffs.end();
    const int slots = known ? checkSlots - 1 : checkSlots;
    const double needed = known ? keptForNewAddresses + 1 : 1;
    if (static_cast<int>(running.size()) < slots && checksLeft >= needed) {
        checksLeft -= 1;
        running.insert(digest);
        return Admission::check;
    }
    // Held like a failure, so that a flood of new addresses cannot take the checks kept for new ones.
    Backoff& held = entryFor(address, now);
    held.until = std::max(held.until, now + overBudgetHoldMs);
    return Admission::refused;
}

AccessGate::Backoff& AccessGate::entryFor(std::uint32_t address, std::int64_t now) {
    if (backoffs.size() >= backoffsKept)
        std::erase_if(backoffs,
                      [now](const auto& entry) { return entry.second.until + longestBackoffMs < now; });
    return backoffs[address];
}

void AccessGate::failed(std::uint32_t address, std::int64_t now) {
    Backoff& backoff = entryFor(address, now);
    backoff.failures = std::min(backoff.failures + 1, 16);
    backoff.until = now + std::min(firstBackoffMs << (backoff.failures - 1), longestBackoffMs);
}

// Clients send the password's UTF-8 bytes, which the stored hash was made over.
bool AccessGate::passwordInPath(const STRING& path) {
    const STRING stored = accessPath.rightString(static_cast<int>(accessPath.strlen()) - 1);
    const STRING candidate = path.rightString(static_cast<int>(path.strlen()) - 1);
    ++checks;
    return !stored.isEmpty() && passwordMatches(uSTRING().decodeUtf8(candidate).toUtf8String(), stored);
}

AccessGate::Verdict AccessGate::check(const STRING& path, std::uint32_t address) {
    if (!path.beginsWith("/") || hasControlBytes(path)) return Verdict::wrongPassword;
    const Digest digest = digestOf(path);
    std::unique_lock lock(mutex);
    if (const std::optional<bool> known = knownAnswer(digest)) return verdictOf(*known);
    switch (admit(digest, address, clock())) {
    case Admission::refused:
        return Verdict::notNow;
    case Admission::sameCheckRuns:
        checkEnded.wait(lock, [&] { return !running.contains(digest); });
        return verdictOf(knownAnswer(digest).value_or(false));
    case Admission::check:
        break;
    }
    lock.unlock();
    bool passed = false;
    try {
        passed = passwordInPath(path);
    } catch (...) {
        lock.lock();
        endCheck(digest);
        throw;
    }
    lock.lock();
    if (passed) {
        acceptedDigest = digest;
        backoffs.erase(address);
    } else {
        failed(address, clock());
    }
    endCheck(digest);
    return verdictOf(passed);
}

std::optional<AccessGate::Verdict> AccessGate::verdictAtOnce(const STRING& path, std::uint32_t address) {
    if (!path.beginsWith("/") || hasControlBytes(path)) return Verdict::wrongPassword;
    const Digest digest = digestOf(path);
    std::lock_guard lock(mutex);
    if (const std::optional<bool> known = knownAnswer(digest)) {
        if (*known) return std::nullopt;
        return Verdict::wrongPassword;
    }
    const auto found = backoffs.find(address);
    if (found != backoffs.end() && clock() < found->second.until) return Verdict::notNow;
    return std::nullopt;
}

void AccessGate::endCheck(const Digest& digest) {
    running.erase(digest);
    checkEnded.notify_all();
}
