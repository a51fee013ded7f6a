#include "answer/AnswerMarkdown.h"

#include <QRegularExpression>
#include <QStringList>

namespace AnswerMarkdown {

namespace {

// The texts of a line's spans: links and images keep their text, emphasis and code marks go.
QString spanText(QString line)
{
    static const QRegularExpression link(QStringLiteral(R"(!?\[([^\]]*)\]\([^)]*\))"));
    static const QRegularExpression marks(QStringLiteral(R"(\*\*|__|~~|`)"));
    static const QRegularExpression singleEmphasis(QStringLiteral(R"((^|[^\w*])\*([^*\s][^*]*)\*)"));
    line.replace(link, QStringLiteral("\\1"));
    line.replace(marks, QString());
    line.replace(singleEmphasis, QStringLiteral("\\1\\2"));
    return line;
}

} // namespace

QString plainText(const QString &markdown, bool streaming)
{
    Q_UNUSED(streaming); // the flattening reads unfinished text the same way
    static const QRegularExpression heading(QStringLiteral(R"(^\s{0,3}#{1,6}\s+)"));
    static const QRegularExpression fence(QStringLiteral(R"(^\s{0,3}(```|~~~))"));
    static const QRegularExpression listOrQuote(QStringLiteral(R"(^(\s*(?:[-*+]|\d+[.)]|>)\s+))"));
    static const QRegularExpression rule(QStringLiteral(R"(^\s{0,3}([-*_])(\s*\1){2,}\s*$)"));

    QStringList blocks;
    bool inCode = false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (fence.match(line).hasMatch()) {
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            blocks.append(line); // code keeps its text as written
            continue;
        }
        if (line.trimmed().isEmpty() || rule.match(line).hasMatch())
            continue;
        line.remove(heading);
        const QRegularExpressionMatch prefix = listOrQuote.match(line);
        if (prefix.hasMatch()) {
            const QString marker = prefix.captured(1);
            blocks.append(marker + spanText(line.mid(marker.size())));
        } else {
            blocks.append(spanText(line));
        }
    }
    return blocks.join(QLatin1Char('\n'));
}

} // namespace AnswerMarkdown
