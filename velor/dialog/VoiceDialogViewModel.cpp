/*
 * Holds what the dialog window shows: phase, level, card, options, quota and the transcript lines.
 * Each setter compares first and signals only a real change, while apply() maps session states
 * onto phases. Transcript text goes into the lines model and also through the cue gate, which
 * decides whether the avatar reacts. reset() brings the shown values back to those of a new
 * dialog.
 */
#include "dialog/VoiceDialogViewModel.h"

#include "platform/time/Clock.h"

#include <cmath>

int VoiceDialogLinesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant VoiceDialogLinesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_lines.size())
        return {};
    const Line &line = m_lines.at(index.row());
    switch (role) {
    case IdRole: return line.id;
    case IsUserRole: return line.isUser;
    case TextRole:
    case Qt::DisplayRole: return line.text;
    default: return {};
    }
}

QHash<int, QByteArray> VoiceDialogLinesModel::roleNames() const
{
    return {{IdRole, "lineId"}, {IsUserRole, "isUser"}, {TextRole, "text"}};
}

void VoiceDialogLinesModel::append(const Line &line)
{
    // The new row's index is the old size: with three lines the insert is announced as 3 to 3,
    // before the list grows.
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
}

// Keeps the row and changes its content, so a view updates it in place. IdRole is not announced,
// so the caller must pass the id the line already has.
void VoiceDialogLinesModel::replaceLast(const Line &line)
{
    if (m_lines.isEmpty())
        return;
    m_lines.last() = line;
    const QModelIndex changed = index(int(m_lines.size()) - 1);
    Q_EMIT dataChanged(changed, changed, {TextRole, IsUserRole, Qt::DisplayRole});
}

void VoiceDialogLinesModel::clear()
{
    if (m_lines.isEmpty())
        return;
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

VoiceDialogViewModel::VoiceDialogViewModel(QObject *parent)
    : QObject(parent)
{
}

void VoiceDialogViewModel::setPhase(VoiceAgentPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void VoiceDialogViewModel::setMuted(bool muted)
{
    if (m_muted == muted)
        return;
    m_muted = muted;
    Q_EMIT mutedChanged();
}

void VoiceDialogViewModel::setCard(const std::optional<QString> &card)
{
    if (m_card == card)
        return;
    m_card = card;
    Q_EMIT cardChanged();
}

void VoiceDialogViewModel::setOptionsValue(const std::optional<QStringList> &options)
{
    if (m_options == options)
        return;
    m_options = options;
    Q_EMIT optionsChanged();
}

void VoiceDialogViewModel::setOptionsPending(bool pending)
{
    if (m_optionsPending == pending)
        return;
    m_optionsPending = pending;
    Q_EMIT optionsPendingChanged();
}

void VoiceDialogViewModel::setLevelValue(float level)
{
    // A NaN never equals itself and would signal on every call; setLevel() turns it into 1
    // beforehand.
    if (m_level == level)
        return;
    m_level = level;
    Q_EMIT levelChanged();
}

void VoiceDialogViewModel::setTurnQuota(const std::optional<TurnQuota> &quota)
{
    if (m_turnQuota == quota)
        return;
    m_turnQuota = quota;
    Q_EMIT turnQuotaChanged();
}

void VoiceDialogViewModel::reset()
{
    setPhase(VoiceAgentPhase::connecting);
    m_lines.clear();
    setMuted(false);
    setLevelValue(0);
    // Ids may start at 0 again only because the lines were cleared above; otherwise two rows could
    // share an id.
    m_nextId = 0;
    m_assistantOpen = false;
    setCard(std::nullopt);
    setOptionsValue(std::nullopt);
    setOptionsPending(false);
    setTurnQuota(std::nullopt);
}

// Connecting, thinking and ended zero the level, so the last loudness does not linger; listening
// and speaking keep it for setLevel() to update. Idle leaves the phase alone.
void VoiceDialogViewModel::apply(VoiceDialogState state)
{
    switch (state) {
    case VoiceDialogState::idle:
        break;
    case VoiceDialogState::connecting:
        setPhase(VoiceAgentPhase::connecting);
        setLevelValue(0);
        break;
    case VoiceDialogState::listening:
        setPhase(VoiceAgentPhase::listening);
        break;
    case VoiceDialogState::thinking:
        setPhase(VoiceAgentPhase::thinking);
        setLevelValue(0);
        break;
    case VoiceDialogState::speaking:
        setPhase(VoiceAgentPhase::speaking);
        break;
    case VoiceDialogState::ended:
        setPhase(VoiceAgentPhase::ended);
        setLevelValue(0);
        break;
    }
}

void VoiceDialogViewModel::setLevel(float level)
{
    // Only incoming levels are ignored while muted; apply() and reset() use setLevelValue() and
    // can still zero it.
    if (m_muted)
        return;
    // Minimum first, then maximum, so that NaN ends as 1 (std::clamp would keep the NaN).
    const float upper = std::isnan(level) ? 1.0f : std::min(level, 1.0f);
    // 1.7 becomes 1, -0.2 becomes 0, and 0.4 stays.
    setLevelValue(std::max(upper, 0.0f));
}

// Signals without comparing, so the same cue twice in a row plays twice.
void VoiceDialogViewModel::publishCue(const LumaroCue &cue)
{
    m_avatarCue = cue;
    Q_EMIT avatarCueChanged();
}

void VoiceDialogViewModel::cue(const QString &text, bool fromUser)
{
    const auto reaction = LumaroCallMoods::reaction(text, fromUser);
    if (!reaction)
        return;
    // The gate may turn the reaction down for this moment; then the avatar keeps its current cue.
    if (const auto admitted = m_cueGate.admit(*reaction, Clock::shared().uptime()))
        publishCue(*admitted);
}

void VoiceDialogViewModel::appendUser(const QString &text)
{
    if (text.isEmpty())
        return;
    m_lines.append({m_nextId++, true, text});
    // Closes the assistant's line, so the next reply starts a new one instead of growing the one
    // above the user's text.
    m_assistantOpen = false;
    cue(text, true);
    Q_EMIT transcriptAdded(text);
}

// Joins the pieces of one reply into one line: "Hel" and "lo" give a single row "Hello" with id 0;
// after a user line with id 1, the next piece opens id 2. The cue and transcriptAdded get only the
// new piece, not the joined text.
void VoiceDialogViewModel::appendAssistant(const QString &text)
{
    if (text.isEmpty())
        return;
    cue(text, false);
    const QList<Line> &current = m_lines.lines();
    if (m_assistantOpen && !current.isEmpty() && !current.last().isUser) {
        const Line &last = current.last();
        // The new line is built in full before the call, so reading last, which refers to the row
        // being overwritten, is fine. No space is added between the pieces.
        m_lines.replaceLast({last.id, false, last.text + text});
    } else {
        m_lines.append({m_nextId++, false, text});
        m_assistantOpen = true;
    }
    Q_EMIT transcriptAdded(text);
}

void VoiceDialogViewModel::showCard(const QString &text)
{
    setCard(text);
    // force() returns a cue directly, not an optional as admit() does, so a card always publishes
    // one.
    publishCue(m_cueGate.force({true, QStringLiteral("happy"), kCardCueSeconds}, Clock::shared().uptime()));
}

void VoiceDialogViewModel::setOptions(const QStringList &items)
{
    // An empty list is stored as none, so there is one form of "no options" to compare and show.
    setOptionsValue(items.isEmpty() ? std::nullopt : std::optional<QStringList>(items));
    // Cleared even when the same options arrive again and optionsChanged stays silent.
    setOptionsPending(false);
}
