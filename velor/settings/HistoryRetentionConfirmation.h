#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <memory>
#include <optional>

// Shared between the request and whoever waits for it, so a waiter outlives a destroyed request.
struct HistoryRetentionConfirmationState {
    std::optional<bool> answer;
    std::coroutine_handle<> waiter;
};

// One question to the user: another device shortened the history retention, and adopting it here
// deletes older local entries. The application shell shows it as a modal dialog
// (HistoryRetentionDialog.qml) and answers through confirm() or keep(); the settings sync waits
// for the answer without blocking the event loop. A request destroyed unanswered counts as "keep".
class HistoryRetentionConfirmation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings sync coordinator")
    Q_PROPERTY(QString messageText READ messageText CONSTANT)
    Q_PROPERTY(QString informativeText READ informativeText CONSTANT)
    Q_PROPERTY(QString confirmButtonTitle READ confirmButtonTitle CONSTANT)
    Q_PROPERTY(QString keepButtonTitle READ keepButtonTitle CONSTANT)
    Q_PROPERTY(QString periodLabel READ periodLabel CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount CONSTANT)
    Q_PROPERTY(bool answered READ isAnswered NOTIFY answeredChanged)

public:
    // `periodLabel` is the untranslated label ("7 天"); texts are translated when created.
    HistoryRetentionConfirmation(QString periodLabel, int entryCount, QObject *parent = nullptr);
    ~HistoryRetentionConfirmation() override;

    [[nodiscard]] QString messageText() const;
    [[nodiscard]] QString informativeText() const;
    [[nodiscard]] QString confirmButtonTitle() const;
    [[nodiscard]] QString keepButtonTitle() const;
    [[nodiscard]] QString periodLabel() const;
    [[nodiscard]] int entryCount() const { return m_entryCount; }
    [[nodiscard]] bool isAnswered() const { return m_state->answer.has_value(); }
    [[nodiscard]] std::optional<bool> answer() const { return m_state->answer; }

    // "删除并同步": adopt the other device's retention and delete the older entries.
    Q_INVOKABLE void confirm() { answer(true); }
    // "保留本机设置", or the dialog closed any other way: keep this device's retention.
    Q_INVOKABLE void keep() { answer(false); }

    // Waits for the answer (true: confirmed). Resumes on a later turn of the event loop, never
    // inside the dialog's click handler.
    class Awaiter {
    public:
        explicit Awaiter(const HistoryRetentionConfirmation &request) : m_state(request.m_state) {}
        [[nodiscard]] bool await_ready() const noexcept { return m_state->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiter = waiter; }
        [[nodiscard]] bool await_resume() const noexcept { return m_state->answer.value_or(false); }

    private:
        std::shared_ptr<HistoryRetentionConfirmationState> m_state;
    };
    [[nodiscard]] Awaiter waitForAnswer() const { return Awaiter(*this); }

Q_SIGNALS:
    void answeredChanged();

private:
    void answer(bool confirmed);

    QString m_periodLabel;
    int m_entryCount;
    std::shared_ptr<HistoryRetentionConfirmationState> m_state;
};
