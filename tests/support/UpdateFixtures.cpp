#include "support/UpdateFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

namespace UpdateFixtures {

QString privateKeyFile()
{
    return QStringLiteral(VELOR_UPDATE_TEST_KEY_FILE);
}

QString publicKey()
{
    return QStringLiteral(VELOR_UPDATE_TEST_PUBLIC_KEY);
}

QString updateTestProgram()
{
    return QStringLiteral(VELOR_BINARY_DIR "/bin/velor-update-test");
}

bool makeArchive(const QString &path, const Json::Value &entries, bool stored)
{
    QTemporaryFile list;
    if (!list.open())
        return false;
    list.write(QByteArray::fromStdString(entries.dump()));
    list.flush();
    QStringList arguments{QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/make_update_archive.py"), path, list.fileName()};
    if (stored)
        arguments << QStringLiteral("--stored");
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("python3"), arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QByteArray sign(const QString &path)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("openssl"), {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                                              QStringLiteral("-inkey"), privateKeyFile(), QStringLiteral("-in"), path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

QByteArray feed(const QList<FeedItem> &items)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  "<rss version=\"2.0\" xmlns:velor=\"https://velor.ai/xml-namespaces/update\"><channel><title>Velor</title>\n");
    for (const FeedItem &item : items) {
        text += QStringLiteral("<item><velor:version>%1</velor:version><velor:shortVersionString>%2</velor:shortVersionString>")
                    .arg(item.build.toHtmlEscaped(), item.display.toHtmlEscaped());
        if (!item.notes.isEmpty())
            text += QStringLiteral("<description>%1</description>").arg(item.notes.toHtmlEscaped());
        text += QStringLiteral("<enclosure url=\"%1\" length=\"%2\" type=\"application/zip\" velor:architecture=\"%3\" "
                               "velor:edSignature=\"%4\"/></item>\n")
                    .arg(item.archive.toString().toHtmlEscaped(), QString::number(item.length), item.architecture,
                         QString::fromLatin1(item.signature.toBase64()));
    }
    return (text + QStringLiteral("</channel></rss>\n")).toUtf8();
}

QString recordingLauncher()
{
    return QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/../relaunched\"\n");
}

} // namespace UpdateFixtures
