#pragma once

#include "personas/Soul.h"
#include "personas/SoulIcons.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SoulsStore;

// The counter under a text of the editor: "count/limit", orange from 0.9 × the limit, red with
// the over-limit text above it. Counts are UTF-16 units of the trimmed text.
namespace SoulCharCounter {
enum class Tone { secondary, warning, over };
[[nodiscard]] Tone tone(int count, int limit);
[[nodiscard]] QString text(int count, int limit);
} // namespace SoulCharCounter

// The persona editor's state: the name, the icon choice and the prompt as typed, their counts and
// whether they may be saved. Saving hands the persona to the store and keeps the editor open
// until the store answered: `saved` on success; on failure the typed texts stay and
// `errorMessage` is the store's. GUI thread.
class SoulEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The personas store (SoulsStore) that saves.
    Q_PROPERTY(QObject *soulsStore READ soulsStore WRITE setSoulsStore NOTIFY soulsStoreChanged)
    // The persona edited ({} or none for a new one), as the store gives it to views; setting it
    // starts the editor afresh.
    Q_PROPERTY(QVariantMap soul READ soulForView WRITE setSoulForView NOTIFY changed)
    Q_PROPERTY(bool isNew READ isNew NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString emoji READ emoji WRITE setEmoji NOTIFY changed)
    // The value the icon shows: the emoji when one is typed, else the symbol.
    Q_PROPERTY(QString currentIconValue READ currentIconValue NOTIFY changed)
    Q_PROPERTY(int nameCount READ nameCount NOTIFY changed)
    Q_PROPERTY(int promptCount READ promptCount NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    static constexpr int kNameLimit = 30;
    static constexpr int kPromptLimit = 500;
    static constexpr int kEmojiLimit = 2;

    explicit SoulEditorModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *soulsStore() const;
    void setSoulsStore(QObject *store);
    void setStore(SoulsStore *store);

    // Starts from `soul` (none: a new persona): its name and prompt untrimmed, its icon value's
    // choice.
    void start(const std::optional<Soul> &soul);
    [[nodiscard]] QVariantMap soulForView() const;
    void setSoulForView(const QVariantMap &soul);
    [[nodiscard]] bool isNew() const { return !m_soul; }

    [[nodiscard]] QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &name);
    [[nodiscard]] QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);
    [[nodiscard]] const SoulIcons::Choice &choice() const { return m_choice; }
    [[nodiscard]] QString icon() const { return m_choice.icon; }
    [[nodiscard]] QString emoji() const { return m_choice.emoji; }
    // Stored as typed; the field sanitises before (SoulIcons::sanitizeEmoji with kEmojiLimit).
    void setEmoji(const QString &emoji);
    [[nodiscard]] QString currentIconValue() const { return m_choice.emoji.isEmpty() ? m_choice.icon : m_choice.emoji; }
    // A grid pick: the symbol, and no emoji.
    Q_INVOKABLE void selectIcon(const QString &symbol);
    Q_INVOKABLE bool isSelected(const QString &symbol) const;

    [[nodiscard]] int nameCount() const;
    [[nodiscard]] int promptCount() const;
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] QString errorMessage() const { return m_errorMessage; }

    // The persona to save: the edited one's id and tagline (a new one: "custom-" and an upper-case
    // UUID, no tagline), the trimmed texts, the emoji or else the symbol; none unless canSave.
    [[nodiscard]] std::optional<Soul> build() const;
    // Saves through the store (create for a new persona, update otherwise); true once it took it.
    QCoro::Task<bool> submit();
    Q_INVOKABLE void save();

Q_SIGNALS:
    void soulsStoreChanged();
    void changed();
    void saved();

private:
    QPointer<SoulsStore> m_store;
    std::optional<Soul> m_soul;
    QString m_displayName;
    QString m_promptText;
    SoulIcons::Choice m_choice;
    bool m_saving = false;
    QString m_errorMessage;
    // Counts the starts: a save that answers after the editor started afresh changes nothing.
    int m_generation = 0;
};
