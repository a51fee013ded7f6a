/*
 * Checks the encoding of multipart forms in two ways: byte for byte against a layout written out
 * by hand, and by piping a form to a Python script whose JSON report is compared part by part.
 * Parts are appended in order to a form that is given its boundary at construction, and finish()
 * returns the body with the closing delimiter added. The second check needs python3 and is skipped
 * where none is found.
 */
#include "network/MultipartFormBody.h"

#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Reads a multipart/form-data body back with Python's standard e-mail parser, the way a server
// would, and prints every part as JSON (name, file name, content type, content in base64).
const char *const kReader = R"PY(
import base64, json, sys
from email.parser import BytesParser
from email import policy
boundary = sys.argv[1]
body = sys.stdin.buffer.read()
head = ("Content-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n").encode()
message = BytesParser(policy=policy.HTTP).parsebytes(head + body)
parts = []
for part in message.iter_parts():
    parts.append({
        "name": part.get_param("name", header="content-disposition"),
        "filename": part.get_filename(),
        "contentType": part.get_content_type() if part["content-type"] else None,
        "content": base64.b64encode(part.get_payload(decode=True)).decode(),
    })
print(json.dumps({"defects": len(message.defects), "parts": parts}))
)PY";

} // namespace

class MultipartFormBodyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exactLayout()
    {
        MultipartFormBody form(QStringLiteral("Boundary-X"));
        form.appendJSON(QStringLiteral("context"), R"({"a":1})");
        form.appendField(QStringLiteral("duration_ms"), QStringLiteral("1500"));
        form.appendFile(QStringLiteral("audio"), QStringLiteral("clip.opus"), QStringLiteral("audio/opus"), "OGG");
        // Parts appear in the order they were appended. The plain field has no Content-Type line,
        // and each part's headers end with an empty line before its content.
        const QByteArray expected =
            "--Boundary-X\r\n"
            "Content-Disposition: form-data; name=\"context\"\r\n"
            "Content-Type: application/json\r\n"
            "\r\n"
            "{\"a\":1}\r\n"
            "--Boundary-X\r\n"
            "Content-Disposition: form-data; name=\"duration_ms\"\r\n"
            "\r\n"
            "1500\r\n"
            "--Boundary-X\r\n"
            "Content-Disposition: form-data; name=\"audio\"; filename=\"clip.opus\"\r\n"
            "Content-Type: audio/opus\r\n"
            "\r\n"
            "OGG\r\n"
            "--Boundary-X--\r\n";
        QCOMPARE(form.finish(), expected);
        // finish() leaves the body under construction alone.
        QVERIFY(!form.body().endsWith("--Boundary-X--\r\n"));
        QCOMPARE(form.boundary(), QStringLiteral("Boundary-X"));
    }

    void emptyFormIsOnlyTheClosingDelimiter()
    {
        // With no parts there is no opening delimiter and no line break in front of the closing
        // one.
        QCOMPARE(MultipartFormBody(QStringLiteral("B")).finish(), QByteArray("--B--\r\n"));
    }

    void serverReadsEveryPartBack()
    {
        // The distribution's interpreter first: the one scripts/test provides.
        QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        // The first search looks only in /usr/bin; this one falls back to the directories in PATH.
        if (python.isEmpty())
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed: the multipart read-back needs it (scripts/test installs it)");

        // Audio bytes with everything that could confuse a reader: NUL, CR LF, "--", high bytes.
        QByteArray audio;
        // 37 shares no factor with 256, so the sequence 0, 37, 74 and so on passes through every
        // byte value before it repeats, 16 times over in 4096 bytes.
        for (int i = 0; i < 4096; ++i)
            audio.append(char(i * 37 % 256));
        // "--Boundary" is only the beginning of the real delimiter, so it must not end the part.
        // The final line break belongs to the audio and must survive next to the one that precedes
        // the delimiter.
        audio += "\r\n--Boundary\r\n--\r\n";
        const QString boundary = QStringLiteral("Boundary-6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");
        const QByteArray context = R"({"dictionary":["Velor"],"locale":"zh-CN","contextBefore":"你好"})";

        MultipartFormBody form(boundary);
        form.appendJSON(QStringLiteral("context"), context);
        form.appendField(QStringLiteral("duration_ms"), QStringLiteral("1500"));
        form.appendField(QStringLiteral("stream"), QStringLiteral("true"));
        form.appendField(QStringLiteral("note"), QStringLiteral("Zoë 👍"));
        form.appendFile(QStringLiteral("audio"), QStringLiteral("clip.opus"), QStringLiteral("audio/opus"), audio);

        QProcess reader;
        // With -c, Python puts the first extra argument in sys.argv[1], where the script expects
        // the boundary.
        reader.start(python, {QStringLiteral("-c"), QString::fromUtf8(kReader), boundary});
        QVERIFY(reader.waitForStarted());
        reader.write(form.finish());
        // The script reads its input to the end, so without closing the channel it would keep
        // waiting and the test would run into the timeout below.
        reader.closeWriteChannel();
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        // The default of -1 keeps missing or unreadable output from passing as zero defects.
        QCOMPARE(result.value(QStringLiteral("defects")).toInt(-1), 0);

        const QJsonArray parts = result.value(QStringLiteral("parts")).toArray();
        // QCOMPARE leaves the function on a mismatch, so the loop below can index five entries in
        // both lists.
        QCOMPARE(parts.size(), 5);
        struct Expected {
            const char *name;
            const char *filename; // nullptr: none
            const char *contentType; // nullptr: no Content-Type line
            QByteArray content;
        };
        const Expected expected[] = {
            {"context", nullptr, "application/json", context},
            {"duration_ms", nullptr, nullptr, "1500"},
            {"stream", nullptr, nullptr, "true"},
            {"note", nullptr, nullptr, QStringLiteral("Zoë 👍").toUtf8()},
            {"audio", "clip.opus", "audio/opus", audio},
        };
        for (int i = 0; i < 5; ++i) {
            const QJsonObject part = parts.at(i).toObject();
            QCOMPARE(part.value(QStringLiteral("name")).toString(), QString::fromUtf8(expected[i].name));
            // The script reports a missing file name as JSON null. isNull() is false for a key
            // that is not there at all, so a malformed report fails as well.
            if (expected[i].filename)
                QCOMPARE(part.value(QStringLiteral("filename")).toString(), QString::fromUtf8(expected[i].filename));
            else
                QVERIFY(part.value(QStringLiteral("filename")).isNull());
            if (expected[i].contentType)
                QCOMPARE(part.value(QStringLiteral("contentType")).toString(), QString::fromUtf8(expected[i].contentType));
            else
                QVERIFY(part.value(QStringLiteral("contentType")).isNull());
            // The script encodes the content in base64 because JSON text cannot carry arbitrary
            // bytes. Decoding it allows an exact comparison, NUL and high bytes included.
            QCOMPARE(QByteArray::fromBase64(part.value(QStringLiteral("content")).toString().toLatin1()), expected[i].content);
        }
    }
};

VELOR_TEST(MultipartFormBodyTest)
#include "MultipartFormBodyTest.moc"
