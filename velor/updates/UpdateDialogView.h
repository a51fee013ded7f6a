#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class Updater;

// What the update dialog shows for the updater's current phase, and what its buttons do. It
// keeps no state of its own: every read goes to the updater. GUI thread.
class UpdateDialogView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *updater READ updater WRITE setUpdater NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool hasNotes READ hasNotes NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(bool progressIndeterminate READ progressIndeterminate NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // The keys of the buttons' titles; empty: no such button.
    Q_PROPERTY(QString cancelTitle READ cancelTitle NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)

public:
    explicit UpdateDialogView(QObject *parent = nullptr);

    [[nodiscard]] QObject *updater() const;
    void setUpdater(QObject *updater);

    [[nodiscard]] QString title() const;
    // Empty: no detail line.
    [[nodiscard]] QString detail() const;
    [[nodiscard]] bool hasNotes() const;
    [[nodiscard]] QString notes() const;
    [[nodiscard]] bool showsProgress() const;
    [[nodiscard]] bool progressIndeterminate() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString cancelTitle() const;
    [[nodiscard]] QString primaryTitle() const;

    // "安装更新" answers the waiting choice once; "知道了" dismisses.
    Q_INVOKABLE void primaryAction();
    // "稍后" and "取消".
    Q_INVOKABLE void cancelAction();

Q_SIGNALS:
    void changed();

private:
    QPointer<Updater> m_updater;
};
