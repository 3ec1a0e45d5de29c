/*
 * Implements the test helpers: whole-file reads and writes, scoped environment variables,
 * self-removing temporary folders with gtest fixtures over them, and a check run in a child that
 * gives up root. PassableAbove serves that child: it grants search right on the folders above and
 * records their old modes in a file that concurrent test programs share under flock, and the last
 * program to release its shared lock restores them.
 */
#include "testsupport/tempfolder.h"

#include "core/errors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vesk::test {

std::string fileText(const std::string& path) {
    // A missing or unreadable file reads as the empty string, like an empty one.
    return readFile(path).value_or("");
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    // Truncates an existing file; the temporary stream is closed when the statement ends.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

EnvironmentSetting::EnvironmentSetting(const char* name, const std::string& value) : name(name) {
    // An unset variable leaves before empty, so the destructor unsets it rather than setting it to
    // "".
    if (const char* old = std::getenv(name)) before = old;
    setenv(name, value.c_str(), 1);
}

EnvironmentSetting::~EnvironmentSetting() {
    if (before)
        setenv(name.c_str(), before->c_str(), 1);
    else
        unsetenv(name.c_str());
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place and creates the folder with mode 0700.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder under " + pattern);
    folder = pattern;
}

namespace {

// Folders that a test closed (mode 0, read-only) are opened again for their
// owner, so that a run without root's rights leaves nothing behind either.
void openForOwner(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Errors are ignored so that one folder that cannot be opened does not stop the rest.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (std::filesystem::directory_iterator entry(folder, ignored), end; entry != end;
         entry.increment(ignored))
        if (entry->symlink_status(ignored).type() == std::filesystem::file_type::directory)
            openForOwner(entry->path());
}

} // namespace

TemporaryFolder::~TemporaryFolder() {
    openForOwner(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void TemporaryFolder::write(const std::string& name, const std::string& bytes) const {
    writeFile(path(name), bytes);
    // chmod after the write gives 0644 whatever the umask was when the file was created.
    chmod(path(name).c_str(), 0644);
}

} // namespace vesk::test

void TempFolder::SetUp() {
    temporary.emplace();
    folder = temporary->folder;
}

void TempFolder::TearDown() {
    temporary.reset();
}

void TempEnvironment::SetUp() {
    TempFolder::SetUp();
    temp.emplace("TEMP", folder);
}

void TempEnvironment::TearDown() {
    temp.reset();
    TempFolder::TearDown();
}

namespace {

// Test programs run side by side and open the same folders above their own:
// the modes they found are kept in a file that all of them share, under its
// lock, and the last one to end puts them back. Each running one holds a
// shared lock on the second file, so an exclusive one shows the last.
constexpr const char* passableState = "/tmp/vesk-passable-above.state";
constexpr const char* passableUsers = "/tmp/vesk-passable-above.users";

int openLocked(const char* path, int operation) {
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
    // A wait interrupted by a signal is retried; any other failure closes the descriptor and
    // throws.
    while (flock(fd, operation) != 0)
        if (errno != EINTR) {
            ::close(fd);
            throw std::runtime_error(std::string("cannot lock ") + path);
        }
    return fd;
}

// Each line is an octal mode, a space and a path: "700 /tmp/a" becomes chmod("/tmp/a", 0700). The
// record is then emptied through the locked descriptor.
void restoreModes(int state) {
    std::ifstream in(passableState);
    std::string line;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos)
            chmod(line.c_str() + space + 1,
                  static_cast<mode_t>(std::stoul(line.substr(0, space), nullptr, 8)));
    }
    if (ftruncate(state, 0) != 0) throw std::runtime_error("cannot empty the passable folders' record");
}

} // namespace

PassableAbove::PassableAbove(const std::string& folder) {
    // Without root nothing is opened and users stays -1, which the destructor takes as nothing to
    // undo.
    if (geteuid() != 0) return;
    // The state lock comes first, so a new shared lock can never land between a leaving program's
    // unlock and its exclusive try.
    const int state = openLocked(passableState, LOCK_EX);
    users = openLocked(passableUsers, LOCK_SH);
    std::ofstream record(passableState, std::ios::app);
    for (auto above = std::filesystem::path(folder).parent_path(); above != above.root_path();
         above = above.parent_path()) {
        struct stat status {};
        // Only folders lacking search for others are changed and recorded, so restoring never
        // closes one that was open; the 07777 mask keeps the special bits.
        if (::stat(above.c_str(), &status) == 0 && (status.st_mode & S_IXOTH) == 0 &&
            chmod(above.c_str(), (status.st_mode & 07777) | S_IXOTH) == 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(status.st_mode & 07777));
            record << mode << ' ' << above.string() << '\n';
        }
    }
    record.close();
    ::close(state);
}

PassableAbove::~PassableAbove() {
    if (users < 0) return;
    try {
        const int state = openLocked(passableState, LOCK_EX);
        // New users wait for the state's lock, so none comes between these two.
        flock(users, LOCK_UN);
        // The non-blocking exclusive lock succeeds only when no other program still holds a shared
        // one.
        if (flock(users, LOCK_EX | LOCK_NB) == 0) restoreModes(state);
        ::close(state);
    } catch (const std::exception&) {
    }
    ::close(users);
}

bool runUnprivileged(const std::string& folder, const std::function<bool()>& check) {
    chmod(folder.c_str(), 0777);
    const PassableAbove passable(folder);
    pid_t child = fork();
    if (child == 0) {
        // The group goes before the user, since after setuid it could no longer be changed; either
        // failing exits with 2.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        bool passed = false;
        try {
            passed = check();
        } catch (...) {
        }
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Only a normal exit with 0 is true; exit 1, exit 2 or a signal gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const vesk::LibraryException& e) {
        return e.what();
    }
    return "(nothing raised)";
}
