#pragma once
// The machine store: the machine-wide settings of the programs (what the
// installer records, where the database engine keeps its aliases, the known
// folders). One file holds keys and their text values, written as a
// registry export ("REGEDIT4", "[HKEY_LOCAL_MACHINE\KEY]", "\"name\"=\"value\"").
// Key and value names are compared without regard to case; key names use "\"
// between their parts.
//
// The file is $VESK_MACHINE_STORE, else /etc/clubtill/machine.reg. Each write
// replaces the whole file through a new file renamed into place, under a lock
// that other writers respect.
//
// Known folders: a store without the key "SOFTWARE\Microsoft\Windows\CurrentVersion"
// (or without its "explorer\Shell Folders" key) gets it with the places of this
// system on first use: for root the system's folders (/opt, /usr/local/lib,
// /var/lib, /usr/local/share/applications), for any other user the XDG places
// under the home folder. A store that has the key keeps what it holds.

#include "core/strings.h"

namespace vesk::os {

inline constexpr const char* currentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* shellFoldersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// The machine's own store; VESK_MACHINE_STORE names another (a per-user installation's).
inline constexpr const char* defaultMachineStoreFile = "/etc/clubtill/machine.reg";
inline constexpr const char* machineStoreVariable = "VESK_MACHINE_STORE";

STRING machineStoreFile();
// Whether this process may write the store: its folder, the file and the writers' lock.
bool machineStoreWritable();

// One open key, as a settings editor holds it.
class MachineKey {
public:
    // Opens an existing key. With create, a missing key opens too when the
    // store could be written; it is made by the first write, so opening tests
    // the right to write without changing anything.
    bool openKey(const STRING& key, bool create);
    void closeKey() { opened = false; }
    bool isOpen() const { return opened; }

    bool valueExists(const STRING& name) const;
    // The value's text; empty when it does not exist.
    STRING readString(const STRING& name) const;
    // Raises WriteError (or OpenWriteError) with the cause when the store cannot be written.
    void writeString(const STRING& name, const STRING& value);

private:
    STRING path;
    bool opened = false;
};

// Merges a registry export file (REGEDIT4 or "Windows Registry Editor Version 5.00")
// into the store: keys of HKEY_LOCAL_MACHINE with their string and dword values,
// "[-KEY]" and "\"name\"=-" deletions. Other roots are skipped. Raises
// OpenReadError when the file cannot be read and LibraryException "Bad registry
// file" with the line for a line it does not understand; nothing is written then.
void importRegistryFile(const STRING& file);

} // namespace vesk::os
