/*
 * Registers copies of installed fonts from a temporary folder and checks the name, the note and
 * the font that come back. lastNote() speaks of the latest registration, so it is read after
 * registerFont(). The tests unregister at the end, because the font database belongs to the whole
 * application.
 */
#include "answer/CardFontRegistrar.h"
#include "support/TestRegistry.h"

#include "CardFontTestFonts.h"

#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

// The font database behind the card font, with real font files.
class CardFontRegistrarTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // QFile::copy does not overwrite, so an old target is removed first; a failed copy gives an
    // empty path.
    QString copyOf(const QString &source, const QString &name)
    {
        const QString target = m_dir.filePath(name);
        QFile::remove(target);
        return QFile::copy(source, target) ? target : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here keeps the other tests from running.
        QVERIFY2(!garamondFile().isEmpty(), "fonts-ebgaramond is not installed");
        QVERIFY2(!dejaVuFile().isEmpty(), "fonts-dejavu-core is not installed");
    }

    void registersTwiceUnderOneName()
    {
        CardFontRegistrar registrar;
        const QString path = copyOf(garamondFile(), QStringLiteral("twice.otf"));
        const std::optional<QString> first = registrar.registerFont(path);
        QCOMPARE(first, QStringLiteral("EBGaramond12-Regular"));
        QCOMPARE(registrar.lastNote(), std::nullopt);
        // The same path again is not a conflict: same name, no note.
        QCOMPARE(registrar.registerFont(path), first);
        QCOMPARE(registrar.lastNote(), std::nullopt);

        // A second file with the same face: usable under the name already there.
        const QString other = copyOf(garamondFile(), QStringLiteral("other.otf"));
        QCOMPARE(registrar.registerFont(other), first);
        // The end of the note says that the name is already there.
        QCOMPARE(registrar.lastNote(), QStringLiteral("url 305 同名已在"));

        const std::optional<QFont> font = registrar.font(*first, 14);
        QVERIFY(font);
        QCOMPARE(font->pointSizeF(), 14.0);
        // Font matching may substitute another face, so the name is read from the name table of
        // the font that was chosen.
        QCOMPARE(CardFontRegistrar::postScriptName(QRawFont::fromFont(*font).fontTable("name")), *first);

        registrar.unregisterFont(path);
        // The second file has not been unregistered, yet the name is gone: it hangs on the first
        // file's entry.
        QCOMPARE(registrar.font(*first, 14), std::nullopt);
        // The entry is gone: the next registration is a fresh one.
        QCOMPARE(registrar.registerFont(path), first);
        QCOMPARE(registrar.lastNote(), std::nullopt);
        registrar.unregisterFont(path);
    }

    void trueTypeFont()
    {
        CardFontRegistrar registrar;
        const QString path = copyOf(dejaVuFile(), QStringLiteral("dejavu.ttf"));
        QCOMPARE(registrar.registerFont(path), QStringLiteral("DejaVuSans"));
        QVERIFY(registrar.font(QStringLiteral("DejaVuSans"), 12));
        registrar.unregisterFont(path);
    }

    void refusesANonFont()
    {
        CardFontRegistrar registrar;
        const QString path = m_dir.filePath(QStringLiteral("not-a-font.ttf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file exists and has a font's extension, so only its content can cause the refusal.
        file.write(QByteArray(4096, 'x'));
        file.close();
        QCOMPARE(registrar.registerFont(path), std::nullopt);
        QCOMPARE(registrar.lastNote(), QStringLiteral("descriptors nil; cgfont nil"));
        // Unregistering something never registered changes nothing.
        registrar.unregisterFont(path);
        QCOMPARE(registrar.lastNote(), QStringLiteral("descriptors nil; cgfont nil"));
        // An unknown name gives no font rather than a substitute.
        QCOMPARE(registrar.font(QStringLiteral("Nothing-Regular"), 12), std::nullopt);
    }
};

VELOR_TEST(CardFontRegistrarTest)
#include "CardFontRegistrarTest.moc"
