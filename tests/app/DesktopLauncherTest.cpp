// Velor's launcher entry and icons: what the start writes for the user (a visible entry that also
// handles the sign-in scheme, the icon at every hicolor size), what `cmake --install` puts under a
// prefix, both passing desktop-file-validate, and the icon pictures drawn from the one artwork.

#include "app/DesktopLauncher.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Shared by three checks: the start's icons, the installed icons and the drawn artwork. A size
// added here must therefore have its picture in the data folder a start writes, in the install
// tree and in the program's resources.
const QList<int> kSizes{16, 22, 24, 32, 48, 64, 128, 256, 512};

// `data` is the folder that holds `icons`: the data folder itself for a start, `share` under the
// prefix for an install. One arg() call fills both %1 marks, so 16 gives
// `/icons/hicolor/16x16/apps/ai.velor.mac.png`.
QString pngPath(const QString &data, int size)
{
    return data + QStringLiteral("/icons/hicolor/%1x%1/apps/ai.velor.mac.png").arg(size);
}

// A file that can't be opened reads as an empty text, so the callers look for lines that must be
// there before they rely on one that must be absent.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// desktop-file-validate's complaints (hints included); none for a valid entry.
std::optional<QString> validationProblems(const QString &path)
{
    QProcess validate;
    // The tool's two output channels are read as one, so a complaint counts whichever channel
    // carries it.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    // This is also false when the program could not be started at all, not only when time runs
    // out.
    if (!validate.waitForFinished(TestHelpers::kSettleTimeoutMs))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(validate.readAll()).trimmed();
    // Either sign is enough: a hint can come with exit code 0, and a failure without a word still
    // has to give a non-empty message, such as "exit 1".
    if (validate.exitCode() != 0 || !output.isEmpty())
        return output.isEmpty() ? QStringLiteral("exit %1").arg(validate.exitCode()) : output;
    return std::nullopt;
}

} // namespace

// Each test writes to a temporary folder of its own, so none depends on what another left and the
// user's real launcher entry stays untouched. The start's side goes through
// DesktopLauncher::launcher() and URLSchemeRegistration::registerScheme(), the installed side
// through a real cmake run, and both results are then read back from disk.
class DesktopLauncherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, the tests that never call the validator
        // included.
        if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
            QSKIP("desktop-file-validate is not installed (Debian: desktop-file-utils)");
    }

    // The start's entry: in the launcher (no NoDisplay), with its name, comment, categories, icon
    // and the scheme; the program path escaped as the Exec rules ask.
    void theStartWritesAValidLauncher_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/home/u/.local/share/velor/current/bin/velor" << "Exec=/home/u/.local/share/velor/current/bin/velor %u";
        // The Exec rules escape the quotes; the string rules then double the backslashes.
        QTest::newRow("quotes and a space") << "/opt/my \"velor\"/velor" << "Exec=\"/opt/my \\\\\"velor\\\\\"/velor\" %u";
        // A "%" in the path is no field code.
        QTest::newRow("percent") << "/opt/50%/velor" << "Exec=/opt/50%%/velor %u";
    }
    void theStartWritesAValidLauncher()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QTemporaryDir data;
        // The scheme is `velor-dev` here, so the MimeType line below shows that the name passed in
        // is used, not a fixed `velor`.
        QVERIFY(URLSchemeRegistration::registerScheme(DesktopLauncher::launcher(QStringLiteral("velor-dev"), program), data.path()));
        const QString entryPath = data.filePath(QStringLiteral("applications/ai.velor.mac.desktop"));
        const QString text = readText(entryPath);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The list is searched for whole lines, so an Exec line with anything before or after the
        // expected text does not match. On failure the full entry is printed.
        QVERIFY2(lines.contains(exec), qPrintable(text));
        for (const char *line : {"Type=Application", "Name=Velor", "Icon=ai.velor.mac", "Categories=Utility;Accessibility;",
                                 "MimeType=x-scheme-handler/velor-dev;"})
            QVERIFY2(lines.contains(QString::fromLatin1(line)), line);
        // The leading line break ties the key to the start of a line, so `GenericComment=` would
        // not do. The comment's wording is left open.
        QVERIFY(text.contains(QStringLiteral("\nComment=")));
        QVERIFY(!text.contains(QStringLiteral("NoDisplay")));
        QCOMPARE(validationProblems(entryPath), std::nullopt);
        for (const int size : kSizes) {
            // A missing or unreadable picture loads as a null image of size 0x0, so the size
            // comparison covers absence too.
            const QImage icon(pngPath(data.path(), size));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        QVERIFY(QFile::exists(data.filePath(QStringLiteral("icons/hicolor/scalable/apps/ai.velor.mac.svg"))));
    }

    // Each launcher starts out valid and has one part spoiled, so a refusal can only come from
    // that part.
    void refusedLaunchers()
    {
        QTemporaryDir data;
        // Written as it stands, the line break would end the MimeType line and begin a second Exec
        // line.
        URLSchemeRegistration::Launcher badScheme = DesktopLauncher::launcher(QStringLiteral("velor\nExec=evil"), QStringLiteral("/bin/velor"));
        QVERIFY(!URLSchemeRegistration::registerScheme(badScheme, data.path()));
        URLSchemeRegistration::Launcher badId = DesktopLauncher::launcher(QStringLiteral("velor"), QStringLiteral("/bin/velor"));
        badId.desktopId = QStringLiteral("../x");
        QVERIFY(!URLSchemeRegistration::registerScheme(badId, data.path()));
        URLSchemeRegistration::Launcher badIcon = DesktopLauncher::launcher(QStringLiteral("velor"), QStringLiteral("/bin/velor"));
        // Icons are keyed by path; this one climbs out of its folder with `..`. It is added beside
        // the regular icons, so one bad key has to refuse the whole launcher.
        badIcon.icons.insert(QStringLiteral("../../evil.png"), QByteArray("x"));
        QVERIFY(!URLSchemeRegistration::registerScheme(badIcon, data.path()));
        // The three attempts share one folder, so this also shows that a refused launcher leaves
        // no entry behind under the usual name.
        QVERIFY(!QFile::exists(data.filePath(QStringLiteral("applications/ai.velor.mac.desktop"))));
    }

    // `cmake --install` to a prefix: the entry starts the program under that prefix, and the icons
    // lie in the prefix's hicolor theme.
    void installingToAPrefixPutsTheLauncherWhereTheDesktopLooks()
    {
        QTemporaryDir prefix;
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // Only the `desktop` component is installed, from the build folder this test was compiled
        // with.
        install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(VELOR_BINARY_DIR), QStringLiteral("--prefix"),
                                                prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop")});
        QVERIFY(install.waitForFinished(TestHelpers::kSettleTimeoutMs));
        const QString output = QString::fromUtf8(install.readAll());
        // An exit code means something only after a normal exit, so that is asked first. cmake's
        // own output is the failure message.
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, qPrintable(output));
        const QString entryPath = prefix.filePath(QStringLiteral("share/applications/ai.velor.mac.desktop"));
        const QStringList lines = readText(entryPath).split(QLatin1Char('\n'));
        // The installed entry has its path in quotes even where no character needs them, unlike
        // the "plain" row above. arg() fills %1 and leaves `%u` alone, since only a number after
        // the percent sign makes a mark.
        QVERIFY2(lines.contains(QStringLiteral("Exec=\"%1/bin/velor\" %u").arg(prefix.path())), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("MimeType=x-scheme-handler/velor;")));
        QCOMPARE(validationProblems(entryPath), std::nullopt);
        for (const int size : kSizes)
            QCOMPARE(QImage(pngPath(prefix.filePath(QStringLiteral("share")), size)).size(), QSize(size, size));
        QVERIFY(QFile::exists(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/ai.velor.mac.svg"))));
    }

    // Each picture is the artwork drawn at its size: they cannot drift apart.
    void theIconsAreTheArtwork()
    {
        QSvgRenderer artwork(QStringLiteral(":/Velor/resources/images/velor.svg"));
        QVERIFY(artwork.isValid());
        for (const int size : kSizes) {
            QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels; without this fill, whatever the artwork leaves
            // uncovered would compare as noise.
            drawn.fill(Qt::transparent);
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            artwork.render(&painter, QRectF(0, 0, size, size));
            // The painter must let go of the image before the next line replaces it.
            painter.end();
            // Both pictures are brought to the same format with plain alpha before their channels
            // are compared. Going back from premultiplied colour rounds, one reason for a
            // tolerance rather than equality.
            drawn = drawn.convertToFormat(QImage::Format_ARGB32);
            const QImage shipped = QImage(QStringLiteral(":/Velor/resources/icons/hicolor/%1x%1/apps/ai.velor.mac.png").arg(size))
                                       .convertToFormat(QImage::Format_ARGB32);
            // This also guards the loop: the pixel reads below use the drawn size, and a resource
            // that failed to load has size 0x0 and ends the test here.
            QCOMPARE(shipped.size(), drawn.size());
            int worst = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb a = shipped.pixel(x, y);
                    const QRgb b = drawn.pixel(x, y);
                    // Keeps the largest difference of any channel at any pixel. For
                    // (200,100,50,255) against (196,100,59,255) the differences are 4, 0, 9 and 0,
                    // so `worst` becomes 9 and the size fails.
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                }
            }
            QVERIFY2(worst <= 8, qPrintable(QStringLiteral("%1 px: off by %2").arg(size).arg(worst)));
        }
    }
};

VELOR_TEST(DesktopLauncherTest)
#include "DesktopLauncherTest.moc"
