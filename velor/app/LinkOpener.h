#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Web pages the views open in the user's browser, and the one rule when none opened (the desktop
// has no browser set, or the opener failed): the user is told so, with the page's address to open
// by hand, where the link was (a LinkFailureNotice of that place). The notice stays until the next
// page is opened or the view that shows it goes. GUI thread.
class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The place of the link that did not open ("signIn", "updates" …).
    Q_PROPERTY(QString place READ place NOTIFY noticeChanged)

public:
    [[nodiscard]] static LinkOpener &shared();
    [[nodiscard]] static LinkOpener *create(QQmlEngine *, QJSEngine *);

    // What the user reads of a page that did not open.
    [[nodiscard]] static QString unopenedNotice(const QUrl &url);

    // Opens `url` from the view at `place`; its notice shows there when it does not open.
    Q_INVOKABLE void open(const QUrl &url, const QString &place);
    // The view at `place` goes: its notice with it.
    Q_INVOKABLE void dismiss(const QString &place);

    [[nodiscard]] QString notice() const { return m_notice; }
    [[nodiscard]] QString place() const { return m_place; }

Q_SIGNALS:
    void noticeChanged();

private:
    // One for the process: QML takes it through create() (a default-constructible type would be
    // made anew for each engine).
    LinkOpener() = default;
    void setNotice(const QString &place, const QString &notice);

    QString m_notice;
    QString m_place;
    // Tells a late report of an earlier page from the current one's.
    int m_generation = 0;
};
