/*
 * Decides where the program's files live. modeOf chooses between portable, with the files beside
 * the program, and installed, with them spread over the user, system and state folders, and
 * installationFiles builds each path from that choice. The folders come in as FileRoots, so the
 * decision depends on the roots given and on what the disk holds; systemFileRoots supplies those
 * of the running program.
 */
#include "platform/installation_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/records_setting.h"

namespace kaldra {

namespace {

// One of these three files is enough. The laboratory profile and the station key are not looked
// for, so they do not affect the mode.
bool anyInstallationFileIn(const QDir& folder) {
    for (const char* name : {INTERFACE_SETTINGS_FILE_NAME, LOGIN_TABLE_FILE_NAME, RECORDS_FILE_NAME})
        if (QFileInfo::exists(folder.filePath(name))) return true;
    return false;
}

QString canonicalOrAbsolute(const QString& folder) {
    const QFileInfo info(folder);
    // Resolves symbolic links, so a /bin that links to /usr/bin compares equal to it. The result
    // is empty for a folder that does not exist, and then the absolute path is used.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool isSystemProgramFolder(const FileRoots& roots) {
    const QString folder = canonicalOrAbsolute(roots.programFolder);
    for (const QString& system : roots.systemProgramFolders)
        if (canonicalOrAbsolute(system) == folder) return true;
    return false;
}

FileMode modeOf(const FileRoots& roots) {
    // The order matters: files already beside the program keep it portable even in a system
    // folder. The system folder test precedes the one for write access, so an administrator who
    // may write to /usr/bin still gets the installed mode.
    if (anyInstallationFileIn(QDir(roots.programFolder))) return FileMode::Portable;
    if (isSystemProgramFolder(roots)) return FileMode::Installed;
    return roots.programFolderWritable ? FileMode::Portable : FileMode::Installed;
}

}  // namespace

InstallationFiles installationFiles(const FileRoots& roots) {
    InstallationFiles files;
    files.mode = modeOf(roots);
    const bool portable = files.mode == FileMode::Portable;
    const QDir program(roots.programFolder);
    files.settingsFile = (portable ? program : QDir(roots.userConfigFolder))
                             .filePath(INTERFACE_SETTINGS_FILE_NAME);
    files.loginTable =
        (portable ? program : QDir(roots.systemConfigFolder)).filePath(LOGIN_TABLE_FILE_NAME);
    files.laboratoryProfile = (portable ? program : QDir(roots.systemConfigFolder))
                                  .filePath(LABORATORY_PROFILE_FILE_NAME);
    files.recordsFile = (portable ? program : QDir(roots.stateFolder)).filePath(RECORDS_FILE_NAME);
    // Needs settingsFile and recordsFile set above: the settings may name another store, and the
    // records file is the default.
    files.recordsStore = recordsStoreNamedIn(files.settingsFile).value_or(files.recordsFile);
    files.stationKey =
        (portable ? program : QDir(roots.systemConfigFolder)).filePath(STATION_KEY_FILE_NAME);
    // Taken from the settings file's folder, so the journal follows it in both modes.
    files.outcomeJournal =
        QFileInfo(files.settingsFile).dir().filePath(QStringLiteral("Kaldra-outcomes.journal"));
    return files;
}

FileRoots systemFileRoots() {
    // Qt knows this folder only once the application object exists, so that must be created first.
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {
        .programFolder = programFolder,
        .programFolderWritable = QFileInfo(programFolder).isWritable(),
        .userConfigFolder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                .filePath(QStringLiteral("kaldra")),
        .systemConfigFolder = QStringLiteral(KALDRA_SYSTEM_CONFIG_FOLDER),
        .stateFolder = QStringLiteral(KALDRA_STATE_FOLDER),
        .systemProgramFolders = {QStringLiteral(KALDRA_INSTALLED_PROGRAM_FOLDER),
                                 QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
                                 QStringLiteral("/bin")},
    };
}

InstallationFiles installationFiles() { return installationFiles(systemFileRoots()); }

const char* fileModeName(FileMode mode) {
    return mode == FileMode::Portable ? "portable" : "installed";
}

}  // namespace kaldra
