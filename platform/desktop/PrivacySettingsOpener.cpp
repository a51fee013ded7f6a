/*
 * Picks and starts the desktop's settings program for a privacy pane. commandFor() makes the
 * decision from its arguments alone, while the desktop opener feeds it the environment and the
 * search path, and uses the same answer for canOpen() and open(). shared() hands out that opener
 * unless setShared() has put another in its place.
 */
#include "platform/desktop/PrivacySettingsOpener.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

namespace {

// Warning is the lowest level on by default, so the info lines from open() appear only when
// logging rules enable them.
Q_LOGGING_CATEGORY(lcPrivacyPanes, "ai.velor.mac.desktop", QtWarningMsg)

std::atomic<PrivacySettingsOpener *> installed{nullptr};

// GNOME Settings, found on the path and started detached with its panel's name.
class DesktopPrivacySettingsOpener final : public PrivacySettingsOpener {
public:
    static std::optional<Command> command(Pane pane)
    {
        return commandFor(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                          QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")));
    }
    bool canOpen(Pane pane) const override { return command(pane).has_value(); }
    void open(Pane pane) override
    {
        // Looked up afresh on each call, so an earlier canOpen() is no promise: the program may
        // have gone since, and the empty case is handled here too.
        const auto command = DesktopPrivacySettingsOpener::command(pane);
        const char *name = pane == Pane::location ? "location" : "calendars";
        if (!command) {
            qCInfo(lcPrivacyPanes).noquote() << "PRIVACY-PANE none pane=" + QString::fromLatin1(name);
            return;
        }
        QProcess process;
        process.setProgram(command->program);
        process.setArguments(command->arguments);
        // The detached program outlives this QProcess, so it gets the null device instead of
        // inheriting the application's own streams.
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const bool started = process.startDetached();
        qCInfo(lcPrivacyPanes).noquote() << QStringLiteral("PRIVACY-PANE %1 pane=%2")
                                                .arg(started ? QStringLiteral("started") : QStringLiteral("failed"),
                                                     QString::fromLatin1(name));
    }
};

} // namespace

std::optional<PrivacySettingsOpener::Command> PrivacySettingsOpener::commandFor(Pane pane, const QString &desktops,
                                                                                const QString &settingsProgram)
{
    if (settingsProgram.isEmpty() || pane != Pane::location)
        return std::nullopt;
    // With "ubuntu:GNOME" the names are "ubuntu" and "GNOME", and the second matches. Whole names
    // are compared, so "GNOME-Classic" alone would not.
    const QStringList names = desktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const bool gnome = std::any_of(names.begin(), names.end(), [](const QString &name) {
        return name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
    });
    if (!gnome)
        return std::nullopt;
    return Command{settingsProgram, {QStringLiteral("location")}};
}

PrivacySettingsOpener &PrivacySettingsOpener::shared()
{
    if (PrivacySettingsOpener *opener = installed.load())
        return *opener;
    // Built on the first call that finds nothing installed.
    static DesktopPrivacySettingsOpener desktop;
    return desktop;
}

void PrivacySettingsOpener::setShared(PrivacySettingsOpener *opener)
{
    installed.store(opener);
}
