#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

// Font files of the system, found through fontconfig: "EB Garamond" (OpenType with CFF outlines),
// "DejaVu Sans" (TrueType), "Noto Sans CJK SC" (a collection).
inline QString systemFontFile(const QString &family, const QString &fileName)
{
    QProcess list;
    list.start(QStringLiteral("fc-list"), {QStringLiteral("-f"), QStringLiteral("%{file}\\n"), family});
    if (!list.waitForFinished(30000))
        return {};
    for (const QString &line : QString::fromLocal8Bit(list.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('/') + fileName))
            return line;
    }
    return {};
}

inline QString garamondFile() { return systemFontFile(QStringLiteral("EB Garamond"), QStringLiteral("EBGaramond12-Regular.otf")); }
inline QString dejaVuFile() { return systemFontFile(QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVuSans.ttf")); }
inline QString notoCollectionFile() { return systemFontFile(QStringLiteral("Noto Sans CJK SC"), QStringLiteral("NotoSansCJK-Regular.ttc")); }

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
