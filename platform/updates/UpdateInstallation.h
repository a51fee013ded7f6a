#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The per-user installation that updates may replace:
//
//   <root>/versions/<build>/bin/velor   one folder per installed build
//   <root>/current -> versions/<build>  the build that starts (desktop entries point through it)
//   <root>/previous -> versions/<build> the build that ran before the last update
//
// <root> is $XDG_DATA_HOME/velor (~/.local/share/velor). A run counts as a per-user installation
// only when its executable's real path lies under <root>/versions; every other run (a
// distribution package, a build tree) is never written.
class UpdateInstallation {
public:
    // The executable inside a version folder.
    static inline const QString kExecutable = QStringLiteral("bin/velor");

    explicit UpdateInstallation(QString root = defaultRoot());

    [[nodiscard]] static QString defaultRoot();
    [[nodiscard]] const QString &root() const { return m_root; }
    [[nodiscard]] QString versionsFolder() const;
    [[nodiscard]] QString versionFolder(const QString &build) const;
    [[nodiscard]] QString currentLink() const;

    // The version folder name `executablePath` runs from; empty when it is not a per-user run.
    [[nodiscard]] QString runningVersion(const QString &executablePath) const;
    [[nodiscard]] bool isPerUserInstallation(const QString &executablePath) const
    {
        return !runningVersion(executablePath).isEmpty();
    }
    // What desktop entries start: <root>/current/bin/velor for a per-user run, else the executable.
    [[nodiscard]] QString launcherPath(const QString &executablePath) const;

    // Points `current` at versions/<build> with one rename of a new link over it (never a moment
    // without it), and `previous` at `runningBuild`. False with `error` when either fails.
    bool switchCurrent(const QString &build, const QString &runningBuild, QString *error = nullptr) const;
    // Removes every version folder but those `current` and `previous` point at, and leftovers of
    // unpacking that never finished. Returns the names removed.
    QStringList pruneVersions() const;

    // Starts `program` with `arguments` (no shell) as a process of its own that outlives this one
    // and writes where this one writes; its identifier, none when it did not start.
    static std::optional<qint64> startDetached(const QString &program, const QStringList &arguments);
    // Waits until the process `pid` has ended, at most `bound`; true when it ended (or never ran).
    static bool waitForProcessEnd(qint64 pid, std::chrono::milliseconds bound);

    // Folder names of unpacking in progress begin with this.
    static inline const QString kStagingPrefix = QStringLiteral(".staging-");

private:
    [[nodiscard]] QString linkTarget(const QString &link) const;
    bool replaceLink(const QString &link, const QString &target, QString *error) const;

    QString m_root;
};
