/*
 * Formats a recording's length and builds the rich text of a record, whose own characters pass
 * through escaped() before they are joined with markup.
 */
#include "feedback/FeedbackRecordCard.h"

#include "feedback/FeedbackDraft.h"

#include <cmath>

namespace {

QString escaped(const QString &text)
{
    // Escape before adding the breaks: the other way round the break tags would be escaped too and
    // shown as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return html;
}

QString rgba(const QColor &colour, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

} // namespace

namespace FeedbackRecordCard {

QString durationText(double seconds)
{
    // std::round rounds halves away from zero.
    double whole = std::isfinite(seconds) ? std::round(seconds) : 0;
    // NaN and infinity have already become 0; negative lengths now do the same.
    if (whole < 0)
        whole = 0;
    // The cap keeps the conversion in range, since casting a double too large for qint64 is
    // undefined.
    const auto total = qint64(std::min(whole, 1e15));
    return QString::asprintf("%lld:%02lld", static_cast<long long>(total / 60), static_cast<long long>(total % 60));
}

QString recordText(const QString &text, const std::optional<QString> &corrected, const QColor &removedColour,
                   const QColor &insertedColour)
{
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    if (!corrected) {
        html += escaped(text);
    } else {
        const FeedbackDraft::Diff diff = FeedbackDraft::correctionDiff(text, *corrected);
        html += escaped(diff.prefix);
        // All three values go into one arg() call, so a "%1" inside the record's text stays as
        // typed, where chained calls would replace it. A pure insertion removes nothing and gets
        // no empty span.
        if (!diff.removed.isEmpty())
            html += QStringLiteral("<span style=\"color:%1;background-color:%2;text-decoration:line-through\">%3</span>")
                        .arg(removedColour.name(), rgba(removedColour, 0.12), escaped(diff.removed));
        if (!diff.inserted.isEmpty())
            html += QStringLiteral("<span style=\"color:%1;background-color:%2\">%3</span>")
                        .arg(insertedColour.name(), rgba(insertedColour, 0.14), escaped(diff.inserted));
        html += escaped(diff.suffix);
    }
    return html + QStringLiteral("</span>");
}

} // namespace FeedbackRecordCard
