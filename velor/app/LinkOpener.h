#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Web pages the views open in the user's browser, and the one rule when none opened (the desktop
// has no browser set, or the opener failed): the user is told so, with the page's address to open
// by hand, where the link was (a LinkFailureNotice of that place). Several views may show a place
// (the sidebar and the feedback page both have the user group): the notice belongs to one view of
// it, the one of that place the user came to last among those on screen when the report came (or,
// when none was, the first to come on screen after it). It stays until the next page is opened or
// that view goes or leaves the screen; another view of the place going takes nothing with it.
// GUI thread.
class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The place of the link that did not open ("signIn", "updates" …).
    Q_PROPERTY(QString place READ place NOTIFY noticeChanged)
    // The view that shows the notice; none while no view of its place is on screen.
    Q_PROPERTY(QObject *owner READ owner NOTIFY noticeChanged)

public:
    [[nodiscard]] static LinkOpener &shared();
    [[nodiscard]] static LinkOpener *create(QQmlEngine *, QJSEngine *);

    // What the user reads of a page that did not open.
    [[nodiscard]] static QString unopenedNotice(const QUrl &url);

    // Opens `url` from the view at `place`; its notice shows there when it does not open.
    Q_INVOKABLE void open(const QUrl &url, const QString &place);
    // The link of `place` is done with (its flow moved on): its notice goes, whichever view shows it.
    Q_INVOKABLE void dismiss(const QString &place);
    // A notice view of `place` came on screen (`onScreen`) or left it; a view that goes says so
    // (or is forgotten when it is destroyed).
    Q_INVOKABLE void setViewOnScreen(QObject *view, const QString &place, bool onScreen);

    [[nodiscard]] QString notice() const { return m_notice; }
    [[nodiscard]] QString place() const { return m_place; }
    [[nodiscard]] QObject *owner() const { return m_owner; }

Q_SIGNALS:
    void noticeChanged();

private:
    struct View {
        QPointer<QObject> view;
        QString place;
    };

    // One for the process: QML takes it through create() (a default-constructible type would be
    // made anew for each engine).
    LinkOpener() = default;
    void setNotice(const QString &place, const QString &notice);
    // The view of `place` on screen that came last, or none.
    [[nodiscard]] QObject *latestView(const QString &place) const;
    void removeView(QObject *view);
    void viewDestroyed(QObject *view);

    QString m_notice;
    QString m_place;
    // Always one of m_views (each is forgotten as it is destroyed).
    QObject *m_owner = nullptr;
    // The notice views on screen, in the order they came.
    QList<View> m_views;
    // Tells a late report of an earlier page from the current one's.
    int m_generation = 0;
};
