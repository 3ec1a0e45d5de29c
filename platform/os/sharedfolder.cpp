#include "platform/os/sharedfolder.h"

#include "core/errors.h"
#include "core/files.h"
#include "platform/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::os {

namespace {

constexpr mode_t sharedFolderMode = 02770;
constexpr mode_t sharedFileMode = 0660;

[[noreturn]] void linkRefused(const std::string& path) {
    LibraryException error("Symbolic link refused");
    error.addErrorText(fromSystemName(path.c_str()));
    throw error;
}

std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Closes the descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    int get() const { return fd; }

private:
    int fd;
};

int openBase(const std::string& path) {
    return open(path.starts_with("/") ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder opened one level at a time from its base; a link at any level is
// refused. -1 with errno set when a level is missing or no folder.
int openFolder(const std::string& path) {
    int fd = openBase(path);
    std::string walked = path.starts_with("/") ? "" : ".";
    for (const std::string& part : partsOf(path)) {
        if (fd < 0) return -1;
        walked += "/" + part;
        Descriptor parent(fd);
        struct stat st {};
        if (fstatat(parent.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        if (S_ISLNK(st.st_mode)) linkRefused(walked);
        fd = openat(parent.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

void setShared(int fd, mode_t mode, std::optional<uid_t> owner, std::optional<gid_t> group, const STRING& path) {
    if ((owner || group) && fchown(fd, owner.value_or(uid_t(-1)), group.value_or(gid_t(-1))) != 0)
        throw StatWriteError(path);
    // After the owner: changing it clears the set-id bits.
    if (fchmod(fd, mode) != 0) throw StatWriteError(path);
}

void shareTree(int folder, const STRING& path, std::optional<uid_t> owner, std::optional<gid_t> group) {
    setShared(folder, sharedFolderMode, owner, group, path);
    int listed = dup(folder);
    DIR* directory = listed < 0 ? nullptr : fdopendir(listed);
    if (!directory) {
        if (listed >= 0) close(listed);
        throw OpenReadError(path);
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(directory);
    for (const std::string& name : names) {
        const STRING below = path + "/" + fromSystemName(name.c_str());
        struct stat st {};
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Descriptor child(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0) throw OpenReadError(below);
            shareTree(child.get(), below, owner, group);
        } else if (S_ISREG(st.st_mode)) {
            Descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (file.get() < 0) throw OpenReadError(below);
            setShared(file.get(), sharedFileMode, owner, group, below);
        }
    }
}

std::optional<group> groupNamed(const std::string& name, std::vector<char>& buffer) {
    group entry{};
    group* found = nullptr;
    buffer.resize(4096);
    while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found) return std::nullopt;
    return entry;
}

bool isMember(const std::string& user, const group& entry) {
    for (char** member = entry.gr_mem; member && *member; ++member)
        if (user == *member) return true;
    const passwd* account = getpwnam(user.c_str());
    return account && account->pw_gid == entry.gr_gid;
}

} // namespace

void refuseLinksAlong(const STRING& path) {
    const std::string name = systemName(path).c_str();
    Descriptor base(openFolder(name));
}

void refuseLinksIn(const STRING& folder) {
    const std::string name = systemName(folder).c_str();
    Descriptor opened(openFolder(name));
    if (opened.get() < 0) return;
    int listed = dup(opened.get());
    DIR* directory = listed < 0 ? nullptr : fdopendir(listed);
    if (!directory) {
        if (listed >= 0) close(listed);
        throw OpenReadError(folder);
    }
    std::string link;
    while (const dirent* entry = readdir(directory)) {
        struct stat st {};
        if (fstatat(opened.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            link = name + "/" + entry->d_name;
            break;
        }
    }
    closedir(directory);
    if (!link.empty()) linkRefused(link);
}

void shareFolder(const STRING& folder, std::optional<uid_t> owner, std::optional<gid_t> group) {
    Descriptor opened(openFolder(systemName(folder).c_str()));
    if (opened.get() < 0) throw OpenReadError(folder);
    shareTree(opened.get(), folder, owner, group);
}

STRING clubGroupName() {
    const char* name = std::getenv("VESK_CLUB_GROUP");
    return name && *name ? fromSystemName(name) : STRING("clubtill");
}

gid_t ensureGroup(const STRING& name) {
    const std::string text = systemName(name).c_str();
    std::vector<char> buffer;
    if (auto found = groupNamed(text, buffer)) return found->gr_gid;
    const int status = runProgram({"/usr/sbin/groupadd", "--system", name});
    if (auto found = groupNamed(text, buffer); found && status == 0) return found->gr_gid;
    LibraryException error("Group not made");
    error.addErrorText(name);
    throw error;
}

void addUserToGroup(const STRING& user, const STRING& group) {
    const std::string login = systemName(user).c_str();
    std::vector<char> buffer;
    const std::optional<struct group> entry = groupNamed(systemName(group).c_str(), buffer);
    if (entry && isMember(login, *entry)) return;
    if (runProgram({"/usr/sbin/usermod", "-a", "-G", group, user}) == 0) return;
    LibraryException error("User not added to the group");
    error.addErrorText(user);
    error.addErrorText(group);
    throw error;
}

} // namespace vesk::os
