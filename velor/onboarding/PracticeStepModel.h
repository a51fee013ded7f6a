#pragma once

#include "onboarding/PracticeConfig.h"
#include "onboarding/PracticeProgress.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// One practice page of the tour (PracticeStepView.qml): its texts, the editor's text and the
// step's progress. The voice session is watched through its published `triggerTick` and
// `lastTriggeredActionName`: a round is a change of the counter, never of the action alone. GUI
// thread.
class PracticeStepModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The step's raw value (dictate … reply); the first valid one holds for the page's life.
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY configChanged)
    Q_PROPERTY(QObject *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString title READ title NOTIFY configChanged)
    Q_PROPERTY(QString guide READ guide NOTIFY configChanged)
    // The sample between the UI language's quotation marks; empty without one.
    Q_PROPERTY(QString sample READ sample NOTIFY configChanged)
    Q_PROPERTY(QString copyMessage READ copyMessage NOTIFY configChanged)
    Q_PROPERTY(QString celebrate READ celebrate NOTIFY configChanged)
    Q_PROPERTY(QString copiedText READ copiedText NOTIFY configChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString baseline READ baseline NOTIFY progressChanged)
    Q_PROPERTY(bool succeeded READ succeeded NOTIFY progressChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY progressChanged)
    Q_PROPERTY(QString correctiveHint READ correctiveHint NOTIFY progressChanged)
    // "waiting", "armed", "corrected" or "solved".
    Q_PROPERTY(QString phase READ phase NOTIFY progressChanged)

public:
    explicit PracticeStepModel(QObject *parent = nullptr);

    [[nodiscard]] int step() const { return m_step; }
    void setStep(int step);
    [[nodiscard]] QObject *session() const { return m_session; }
    void setSession(QObject *session);

    [[nodiscard]] QString title() const { return m_config.localized(m_config.title); }
    [[nodiscard]] QString guide() const { return m_config.localized(m_config.guide); }
    [[nodiscard]] QString sample() const;
    [[nodiscard]] QString copyMessage() const { return m_config.localized(m_config.copyMessage.value_or(QString())); }
    [[nodiscard]] QString celebrate() const { return m_config.localized(m_config.celebrate); }
    [[nodiscard]] QString copiedText() const { return m_config.copiedText(); }
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QString baseline() const { return m_baseline; }
    [[nodiscard]] bool succeeded() const { return m_progress.succeeded; }
    [[nodiscard]] bool copied() const { return m_copied; }
    [[nodiscard]] QString correctiveHint() const;
    [[nodiscard]] QString phase() const;

    // The page appeared: the editor starts from the localised starting text.
    Q_INVOKABLE void reset();
    // The copy button: the message goes to the clipboard as Velor's own copy.
    Q_INVOKABLE void copyToPasteboard();

Q_SIGNALS:
    void configChanged();
    void sessionChanged();
    void textChanged();
    void progressChanged();

private Q_SLOTS:
    void handleTrigger();

private:
    int m_step = -1;
    PracticeConfig m_config;
    QPointer<QObject> m_session;
    QMetaObject::Connection m_tickConnection;
    QString m_text;
    QString m_baseline;
    PracticeProgress m_progress;
    bool m_copied = false;
};
