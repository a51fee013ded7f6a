/*
 * Checks a file's SHA-256 against Qt's one-shot hash of the same bytes, at sizes around the read
 * size. It then covers the ways out without a digest: a path that cannot be read and a callback
 * that asks to cancel.
 */
#include "core/FileDigest.h"
#include "core/VelorError.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <system_error>

// File digests read piece by piece.
class FileDigestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void digestsAcrossReadBoundaries_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one read") << FileDigest::kReadSize;
        // The extra byte forces a second read that returns just one byte, so a digest that lost
        // the tail or hashed a stale buffer would differ.
        QTest::newRow("one byte more") << FileDigest::kReadSize + 1;
    }
    void digestsAcrossReadBoundaries()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        QByteArray content(size, '\0');
        // Since 7 and 251 share no factor, the pattern repeats only every 251 bytes.
        for (qint64 i = 0; i < size; ++i)
            content[i] = char(i * 7 % 251);
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes before the digest opens the file by name.
        file.close();
        QCOMPARE(FileDigest::sha256Hex(file.fileName()),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    }

    void errorsAndCancellation()
    {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::system_error, (void)FileDigest::sha256Hex(dir.filePath(QStringLiteral("missing"))));
        QVERIFY_THROWS_EXCEPTION(std::system_error, (void)FileDigest::sha256Hex(dir.path())); // a folder cannot be read
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        QVERIFY_THROWS_EXCEPTION(CancelledError, (void)FileDigest::sha256Hex(file.fileName(), [] { return true; }));
        // The length is explicit because the literal starts with a NUL byte; each byte becomes one
        // zero-padded piece.
        QCOMPARE(FileDigest::sha256HexPieces(QByteArray("\x00\xff", 2)), (QStringList{QStringLiteral("00"), QStringLiteral("ff")}));
    }
};

VELOR_TEST(FileDigestTest)
#include "FileDigestTest.moc"
