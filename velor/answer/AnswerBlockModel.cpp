/*
 * Presents the parsed blocks of one answer as a flat list model. setMarkdown parses the new text
 * inside a model reset, and data then reads only the stored blocks, so no parsing happens per row.
 * Role names connect the enum values to the names a QML delegate uses.
 */
#include "answer/AnswerBlockModel.h"

#include <QVariantMap>

AnswerBlockModel::AnswerBlockModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void AnswerBlockModel::setMarkdown(const QString &markdown)
{
    // The same text causes no reset, so the view keeps its delegates.
    if (markdown == m_markdown)
        return;
    // Taken before the reset, because count() reads m_blocks and would already give the new number
    // afterwards.
    const int previousCount = count();
    // Text and blocks change together between begin and end, so views drop their old indexes
    // before the rows are replaced.
    beginResetModel();
    m_markdown = markdown;
    m_blocks = AnswerMarkdown::parse(markdown, false);
    endResetModel();
    Q_EMIT markdownChanged();
    if (count() != previousCount)
        Q_EMIT countChanged();
}

int AnswerBlockModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : count();
}

QString AnswerBlockModel::kindName(AnswerMarkdown::Kind::Case kind)
{
    using AnswerMarkdown::Kind;
    switch (kind) {
    case Kind::heading:
        return QStringLiteral("heading");
    case Kind::bullet:
        return QStringLiteral("bullet");
    case Kind::ordered:
        return QStringLiteral("ordered");
    case Kind::task:
        return QStringLiteral("task");
    case Kind::paragraph:
        return QStringLiteral("paragraph");
    case Kind::quote:
        return QStringLiteral("quote");
    case Kind::code:
        return QStringLiteral("code");
    case Kind::tableHeader:
        return QStringLiteral("tableHeader");
    case Kind::tableRow:
        return QStringLiteral("tableRow");
    case Kind::rule:
        return QStringLiteral("rule");
    }
    // Reached only by a value outside the enumeration; it is then named as ordinary text.
    return QStringLiteral("paragraph");
}

QVariant AnswerBlockModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const AnswerMarkdown::Block &block = m_blocks.at(index.row());
    switch (role) {
    case KindRole:
        return kindName(block.kind.value);
    case LevelRole:
        return int(block.kind.level);
    case PrefixRole:
        return block.prefix;
    case RunsRole: {
        QVariantList runs;
        // One map per span, in reading order. The prefix is not among the runs, so a delegate has
        // to draw it from its own role.
        runs.reserve(block.spans.size());
        for (const AnswerMarkdown::Span &span : block.spans)
            runs.append(QVariantMap{{QStringLiteral("text"), span.text}, {QStringLiteral("style"), int(span.style.toInt())}});
        return runs;
    }
    case PlainTextRole: {
        // Starts with the prefix, so a bullet block reads as its bullet sign followed by the text
        // of its spans.
        QString text = block.prefix;
        for (const AnswerMarkdown::Span &span : block.spans)
            text += span.text;
        return text;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> AnswerBlockModel::roleNames() const
{
    return {{KindRole, "kind"}, {LevelRole, "level"}, {PrefixRole, "prefix"}, {RunsRole, "runs"}, {PlainTextRole, "plainText"}};
}
