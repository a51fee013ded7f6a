#pragma once

#include "dialog/VoiceAgentPhase.h"
#include "dialog/VoiceDialogSession.h"
#include "effects/LumaroCallMoods.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The conversation of the voice dialog as a list model: one row per line, oldest first, each with
// a stable id (an assistant line that grows keeps its row and id).
class VoiceDialogLinesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, IsUserRole, TextRole };

    struct Line {
        int id = 0;
        bool isUser = false;
        QString text;
        friend bool operator==(const Line &, const Line &) = default;
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Line> &lines() const { return m_lines; }
    void append(const Line &line);
    void replaceLast(const Line &line);
    void clear();

private:
    QList<Line> m_lines;
};

// What the voice dialog window shows: phase, conversation, microphone level and mute, the copyable
// card, reply options, the avatar's latest cue and the server's turn quota. Fed by the dialog's
// owner on the GUI thread; holds no connection, audio or timers.
class VoiceDialogViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY phaseChanged)
    Q_PROPERTY(QAbstractListModel *lines READ linesModel CONSTANT)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY cardChanged)
    Q_PROPERTY(QString card READ cardText NOTIFY cardChanged)
    Q_PROPERTY(bool hasOptions READ hasOptions NOTIFY optionsChanged)
    Q_PROPERTY(QStringList options READ optionItems NOTIFY optionsChanged)
    Q_PROPERTY(bool optionsPending READ optionsPending WRITE setOptionsPending NOTIFY optionsPendingChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(int avatarCueId READ avatarCueId NOTIFY avatarCueChanged)
    Q_PROPERTY(QString avatarCueExpression READ avatarCueExpression NOTIFY avatarCueChanged)
    Q_PROPERTY(bool quotaClosed READ quotaClosed NOTIFY turnQuotaChanged)
    Q_PROPERTY(bool quotaExceeded READ quotaExceeded NOTIFY turnQuotaChanged)

public:
    using Line = VoiceDialogLinesModel::Line;

    struct TurnQuota {
        qint64 used = 0;
        qint64 limit = 0;
        bool exceeded = false;
        bool closed = false;
        friend bool operator==(const TurnQuota &, const TurnQuota &) = default;
    };

    static constexpr double kCardCueSeconds = 2.2;

    explicit VoiceDialogViewModel(QObject *parent = nullptr);

    [[nodiscard]] VoiceAgentPhase phase() const { return m_phase; }
    void setPhase(VoiceAgentPhase phase);
    [[nodiscard]] QString phaseName() const { return VoiceAgentPhases::rawValue(m_phase); }
    [[nodiscard]] QString phaseLabel() const { return VoiceAgentPhases::label(m_phase); }

    [[nodiscard]] const QList<Line> &lines() const { return m_lines.lines(); }
    [[nodiscard]] VoiceDialogLinesModel *linesModel() { return &m_lines; }

    [[nodiscard]] bool muted() const { return m_muted; }
    void setMuted(bool muted);

    [[nodiscard]] const std::optional<QString> &card() const { return m_card; }
    void setCard(const std::optional<QString> &card);
    [[nodiscard]] bool hasCard() const { return m_card.has_value(); }
    [[nodiscard]] QString cardText() const { return m_card.value_or(QString()); }

    [[nodiscard]] const std::optional<QStringList> &options() const { return m_options; }
    // A direct write (the view clears the options when the user dismisses or picks one).
    void setOptionsValue(const std::optional<QStringList> &options);
    [[nodiscard]] bool hasOptions() const { return m_options.has_value(); }
    [[nodiscard]] QStringList optionItems() const { return m_options.value_or(QStringList()); }

    [[nodiscard]] bool optionsPending() const { return m_optionsPending; }
    void setOptionsPending(bool pending);

    [[nodiscard]] float level() const { return m_level; }
    // A direct write, without the mute check or the clamp (the owner's own end and start handling).
    void setLevelValue(float level);

    [[nodiscard]] const std::optional<LumaroCue> &avatarCue() const { return m_avatarCue; }
    [[nodiscard]] int avatarCueId() const { return m_avatarCue ? m_avatarCue->id : 0; }
    [[nodiscard]] QString avatarCueExpression() const { return m_avatarCue ? m_avatarCue->reaction.expression : QString(); }
    [[nodiscard]] const LumaroCueGate &cueGate() const { return m_cueGate; }

    [[nodiscard]] const std::optional<TurnQuota> &turnQuota() const { return m_turnQuota; }
    void setTurnQuota(const std::optional<TurnQuota> &quota);
    [[nodiscard]] bool quotaClosed() const { return m_turnQuota && m_turnQuota->closed; }
    [[nodiscard]] bool quotaExceeded() const { return m_turnQuota && m_turnQuota->exceeded; }

    // Back to the start of a dialog; the avatar's cue and its gate stay.
    void reset();
    // The session's state as a phase (idle changes nothing).
    void apply(VoiceDialogState state);
    // A microphone level, clamped to 0…1 (not a number ends as 1); ignored while muted.
    void setLevel(float level);
    // A recognised text of the user; an empty one does nothing.
    void appendUser(const QString &text);
    // An assistant text; it grows the open assistant line, without a separator.
    void appendAssistant(const QString &text);
    // Puts a text on the copyable card, with a forced "happy" cue.
    void showCard(const QString &text);
    // Reply options; an empty list unsets them. Either way the options are no longer pending.
    void setOptions(const QStringList &items);

Q_SIGNALS:
    void phaseChanged();
    void mutedChanged();
    void cardChanged();
    void optionsChanged();
    void optionsPendingChanged();
    void levelChanged();
    void avatarCueChanged();
    void turnQuotaChanged();
    // A text joined the conversation (a new line, or the part an assistant line grew by).
    void transcriptAdded(const QString &text);

private:
    void cue(const QString &text, bool fromUser);
    void publishCue(const LumaroCue &cue);

    VoiceAgentPhase m_phase = VoiceAgentPhase::connecting;
    VoiceDialogLinesModel m_lines;
    bool m_muted = false;
    std::optional<QString> m_card;
    std::optional<QStringList> m_options;
    bool m_optionsPending = false;
    float m_level = 0;
    std::optional<LumaroCue> m_avatarCue;
    LumaroCueGate m_cueGate;
    std::optional<TurnQuota> m_turnQuota;
    int m_nextId = 0;
    bool m_assistantOpen = false;
};
