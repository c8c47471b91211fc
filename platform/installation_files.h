#pragma once
// Where the installation's files live: the Interface settings file, the login
// table, the laboratory profile and the calibration records store. The window, kaldra-cli and the
// scripts all ask installationFiles(), so they never disagree.
//
// Portable: a copy that runs from a folder of its own (a build folder, an
// unpacked archive, a stick) keeps its files beside its executable, when that
// folder is writable or the files are already there.
//
// Installed: a copy in a system program folder (/usr/bin) keeps the settings
// in the user's configuration folder, the login table in /etc/kaldra (the
// administrator's) and the records in /var/lib/kaldra (shared by the lab's
// operators through the kaldra group), unless the settings file's
// [Records] Database= names another store.

#include <QString>
#include <QStringList>

namespace kaldra {

inline constexpr const char* LOGIN_TABLE_FILE_NAME = "Kaldra-logins.ini";
inline constexpr const char* INTERFACE_SETTINGS_FILE_NAME = "Kaldra-config.ini";
inline constexpr const char* RECORDS_FILE_NAME = "Kaldra-records.sqlite";
inline constexpr const char* LABORATORY_PROFILE_FILE_NAME = "Kaldra-lab.ini";
inline constexpr const char* STATION_KEY_FILE_NAME = "Kaldra-station.key";

enum class FileMode { Portable, Installed };

// The folders the rule chooses among; tests lay them out in a temporary tree.
struct FileRoots {
    QString programFolder;  // the running executable's folder
    // Whether this user may create files there (root may write almost anywhere).
    bool programFolderWritable = false;
    QString userConfigFolder;    // the user's own, e.g. ~/.config/kaldra
    QString systemConfigFolder;  // /etc/kaldra
    QString stateFolder;         // /var/lib/kaldra
    // Folders installed programs run from. Never portable, even for root, who
    // may write there: an installation's files do not belong in /usr/bin.
    QStringList systemProgramFolders;
};

struct InstallationFiles {
    FileMode mode = FileMode::Portable;
    QString settingsFile;
    QString loginTable;
    // The records file of this installation.
    QString recordsFile;
    // The store that applies: recordsFile, unless [Records] Database= names
    // another SQLite file or a PostgreSQL address.
    QString recordsStore;
    // Beside the settings file: outcomes of writes waiting for the store.
    QString outcomeJournal;
    // The station's signing key for the rows it adds to a store: beside the
    // program, or the administrator's in /etc/kaldra (made at installation,
    // readable by the kaldra group).
    QString stationKey;
    // Who issues the certificates and under what conditions the lab
    // calibrates: beside the program, or the administrator's in /etc/kaldra.
    QString laboratoryProfile;
};

// The rule, over the given folders.
InstallationFiles installationFiles(const FileRoots& roots);

// The folders of the running program on this system.
FileRoots systemFileRoots();

// The files of the running program: installationFiles(systemFileRoots()).
InstallationFiles installationFiles();

const char* fileModeName(FileMode mode);

}  // namespace kaldra
