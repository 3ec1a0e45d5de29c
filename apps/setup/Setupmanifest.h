#pragma once
// The uninstall manifest: the description extended by an uninstall section
// listing every file and folder a run met or made, and the leftovers of the
// earlier installation that the run has not met again.

#include "core/strings.h"
#include "xml/element.h"

#include <vector>

namespace filemode {
inline constexpr const char* fresh = "new";
inline constexpr const char* update = "update";
inline constexpr const char* updateVersion = "updateVersion";
inline constexpr const char* skipped = "skipped";
} // namespace filemode

class Manifest {
public:
    // Appends uninstall and its files element to setup.
    explicit Manifest(vesk::xml::Element& setup);

    void addFile(const vesk::STRING& destination, const vesk::STRING& fileMode, const vesk::STRING& source);
    void addLink(const vesk::STRING& destination);
    void addDirectory(const vesk::STRING& path, const vesk::STRING& source);

    // Fills the leftovers from the manifest of the earlier installation, when
    // there is one: every entry whose source is neither DATA nor BDE. Raises
    // OpenReadError or a SetupError for one that cannot be read.
    void readPreviousInstallation(const vesk::STRING& path);
    // Forgets one occurrence of the path, the last one.
    void forgetLeftover(const vesk::STRING& path);
    const std::vector<vesk::STRING>& leftovers() const { return left; }

    // The whole document: declaration and the setup element.
    vesk::STRING text() const;
    // Writes the text through a new file renamed into place; raises with the cause.
    void write(const vesk::STRING& path) const;

    vesk::xml::Element& filesElement() { return *files; }

private:
    vesk::xml::Element& append(const char* tag);

    vesk::xml::Element& setup;
    vesk::xml::Element* files = nullptr;
    std::vector<vesk::STRING> left;
};
