/*
 * Holds the data and callbacks of a card that offers several answers to choose from. rows()
 * prepares what is shown, and announcement() is built from those same rows, so spoken and visible
 * text agree. select() takes a row's index back and passes the matching variant to the callback;
 * refresh() and cancel() just forward to theirs.
 */
#include "hud/VariantsHUDView.h"

#include "app/L10n.h"
#include "hud/HUDAnnouncements.h"
#include "core/Text.h"

#include <QVariantMap>

VariantsHUDView::VariantsHUDView(Mode mode, std::optional<QString> title, QList<Variant> variants,
                                       std::function<void(const Variant &)> onSelect, std::function<void()> onRefresh,
                                       std::function<void()> onCancel, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_title(std::move(title))
    , m_variants(std::move(variants))
    , m_onSelect(std::move(onSelect))
    , m_onRefresh(std::move(onRefresh))
    , m_onCancel(std::move(onCancel))
{
}

QString VariantsHUDView::heading() const
{
    // A missing title and one of blanks alone both end up as the default heading.
    const QString trimmed = m_title ? Text::trimmed(*m_title) : QString();
    return trimmed.isEmpty() ? L10n::format(QStringLiteral("选择回答")) : trimmed;
}

QString VariantsHUDView::label(const Variant &variant, qsizetype index)
{
    const QString trimmed = Text::trimmed(variant.label);
    // Numbering for people starts at 1: the unlabelled variant at index 0 becomes "选项 1".
    return trimmed.isEmpty() ? L10n::format(QStringLiteral("选项 {0}"), {qint64(index + 1)}) : trimmed;
}

QVariantList VariantsHUDView::rows() const
{
    QVariantList rows;
    // The same limit guards select(), so an index handed out here is accepted there while variants
    // beyond it can't be chosen.
    for (qsizetype i = 0; i < std::min(shownVariants, m_variants.size()); ++i) {
        const Variant &variant = m_variants.at(i);
        rows.append(QVariantMap{{QStringLiteral("index"), int(i)},
                                {QStringLiteral("label"), label(variant, i)},
                                {QStringLiteral("text"), Text::trimmed(variant.text)}});
    }
    return rows;
}

QString VariantsHUDView::accessibilityLabel() const { return heading(); }

QString VariantsHUDView::announcement() const
{
    QStringList shown;
    for (const QVariant &row : rows()) {
        const QVariantMap fields = row.toMap();
        shown << fields.value(QStringLiteral("label")).toString() + QLatin1Char(' ') + fields.value(QStringLiteral("text")).toString();
    }
    return HUDAnnouncements::variants(heading(), shown);
}

void VariantsHUDView::select(int index)
{
    if (index < 0 || index >= std::min(shownVariants, m_variants.size()))
        return;
    const Variant variant = m_variants.at(index); // the action may replace the card
    // The callback is copied as well, so it stays alive while it runs even if it causes this
    // object to be destroyed. An empty one is skipped; refresh() and cancel() follow the same
    // pattern.
    if (const auto action = m_onSelect)
        action(variant);
}

void VariantsHUDView::refresh()
{
    if (const auto action = m_onRefresh)
        action();
}

void VariantsHUDView::cancel()
{
    if (const auto action = m_onCancel)
        action();
}
