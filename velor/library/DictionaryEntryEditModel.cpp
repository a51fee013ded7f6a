/*
 * Tracks the edit of one dictionary word from typing to the result of saving. Target, entries and
 * text feed a trial run that decides whether saving is enabled. The outcome of the real save comes
 * back through handleOutcome(), which turns the view's map into an outcome for handle(); that
 * either reports that the editor closes or stores the rejected word, which stays until the text
 * changes.
 */
#include "library/DictionaryEntryEditModel.h"

#include "app/L10n.h"

using Kind = DictionaryEntryEdit::Outcome::Kind;

void DictionaryEntryEditModel::setTerm(const QString &term)
{
    if (term == m_target.term)
        return;
    m_target.term = term;
    Q_EMIT targetChanged();
    setText(term);
}

void DictionaryEntryEditModel::setIndex(int index)
{
    if (index == m_target.index)
        return;
    m_target.index = index;
    Q_EMIT targetChanged();
    // The text is the same, but canSave depends on the index and is announced by textChanged.
    Q_EMIT textChanged();
}

void DictionaryEntryEditModel::setEntries(const QStringList &entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    Q_EMIT targetChanged();
    Q_EMIT textChanged();
}

void DictionaryEntryEditModel::setAutomatic(bool automatic)
{
    if (automatic == m_automatic)
        return;
    m_automatic = automatic;
    Q_EMIT targetChanged();
}

void DictionaryEntryEditModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Cleared before the signal, because textChanged also announces rejectedDuplicate.
    m_rejectedDuplicate.clear();
    Q_EMIT textChanged();
}

DictionaryEntryEdit::Outcome DictionaryEntryEditModel::liveOutcome() const
{
    // The target is resolved against the current list first; if it has no position there,
    // outOfRange makes canSave false.
    const std::optional<qsizetype> index = m_target.resolvedIndex(m_entries);
    if (!index)
        return DictionaryEntryEdit::Outcome::of(Kind::outOfRange);
    return DictionaryEntryEdit::apply(m_text, *index, m_entries);
}

// A duplicate still counts as enabled: its message is set only when a save returns that outcome,
// so a disabled button would keep it from appearing.
bool DictionaryEntryEditModel::saveEnabled(Kind live)
{
    return live == Kind::replaced || live == Kind::unchanged || live == Kind::duplicate;
}

DictionaryEntryEditModel::Effect DictionaryEntryEditModel::effect(Kind returned)
{
    switch (returned) {
    case Kind::replaced:
    case Kind::unchanged:
        return Effect::close;
    case Kind::duplicate:
        return Effect::showDuplicate;
    case Kind::empty:
    case Kind::hasSeparator:
    case Kind::tooLong:
    case Kind::outOfRange:
        return Effect::none;
    }
    return Effect::none;
}

QString DictionaryEntryEditModel::deleteMessage() const
{
    if (m_automatic)
        return L10n::format(QStringLiteral("删除后会从所有设备移除，自动学到的词不会再自动学习。"));
    return L10n::format(QStringLiteral("删除后会从服务器同步移除。"));
}

bool DictionaryEntryEditModel::handle(const DictionaryEntryEdit::Outcome &outcome)
{
    switch (effect(outcome.kind)) {
    case Effect::close:
        return true;
    case Effect::showDuplicate:
        m_rejectedDuplicate = outcome.term;
        Q_EMIT textChanged();
        return false;
    case Effect::none:
        return false;
    }
    return false;
}

namespace {

// One table serves both directions, so the names outcomeForView() writes are those handleOutcome()
// can read. A kind missing here would become an empty map, which handleOutcome() answers with
// false.
const QList<std::pair<QString, Kind>> &kindNames()
{
    static const QList<std::pair<QString, Kind>> names{
        {QStringLiteral("replaced"), Kind::replaced}, {QStringLiteral("duplicate"), Kind::duplicate},
        {QStringLiteral("unchanged"), Kind::unchanged}, {QStringLiteral("empty"), Kind::empty},
        {QStringLiteral("hasSeparator"), Kind::hasSeparator}, {QStringLiteral("tooLong"), Kind::tooLong},
        {QStringLiteral("outOfRange"), Kind::outOfRange}};
    return names;
}

} // namespace

QVariantMap DictionaryEntryEditModel::outcomeForView(const DictionaryEntryEdit::Outcome &outcome)
{
    for (const auto &[raw, kind] : kindNames()) {
        if (kind == outcome.kind)
            return {{QStringLiteral("kind"), raw}, {QStringLiteral("term"), outcome.term}};
    }
    return {};
}

bool DictionaryEntryEditModel::handleOutcome(const QVariantMap &outcome)
{
    const QString name = outcome.value(QStringLiteral("kind")).toString();
    for (const auto &[raw, kind] : kindNames()) {
        // The middle member stays empty; handle() reads only the kind and the term.
        if (raw == name)
            return handle({kind, {}, outcome.value(QStringLiteral("term")).toString()});
    }
    return false;
}
