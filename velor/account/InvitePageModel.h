#pragma once

#include "personas/SignInPageModel.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class InviteStore;

// The invite page's state and actions over the application's invite store: loads while signed
// in, clears while signed out, copies a code's invitation and marks it "已复制" for 1.5 s (on the
// scheduler). GUI thread.
class InvitePageModel : public SignInPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *store READ store NOTIFY storeChanged)
    Q_PROPERTY(QString copiedCode READ copiedCode NOTIFY copiedCodeChanged)

public:
    static constexpr std::chrono::milliseconds kCopiedFor{1500};

    explicit InvitePageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *store() const;
    [[nodiscard]] QString copiedCode() const { return m_copiedCode.value_or(QString()); }

    Q_INVOKABLE static QString statusText(const QString &status);
    // The refresh button: loads without looking at the sign-in state.
    Q_INVOKABLE void reload();
    // The copy button of the row of `code` (as received).
    Q_INVOKABLE void copyShareText(const QString &code);

Q_SIGNALS:
    void storeChanged();
    void copiedCodeChanged();

protected:
    void load() override;

private:
    void setCopiedCode(std::optional<QString> code);

    QPointer<InviteStore> m_store;
    std::optional<QString> m_copiedCode;
};
