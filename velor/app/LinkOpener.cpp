/*
 * Hands addresses to the desktop's opener and keeps at most one failure notice, tied to a place
 * and, when possible, to a registered view of it. open() clears the notice and starts a request
 * whose callback may set a new one; setViewOnScreen() and viewDestroyed() then give it an owner or
 * take it away.
 */
#include "app/LinkOpener.h"

#include "app/L10n.h"

#include "platform/desktop/UrlOpener.h"

#include <QJSEngine>

LinkOpener &LinkOpener::shared()
{
    static LinkOpener opener;
    return opener;
}

LinkOpener *LinkOpener::create(QQmlEngine *, QJSEngine *)
{
    LinkOpener *opener = &shared();
    // The object is a function static, so an engine that took ownership would delete what it must
    // not.
    QJSEngine::setObjectOwnership(opener, QJSEngine::CppOwnership);
    return opener;
}

QString LinkOpener::unopenedNotice(const QUrl &url)
{
    return L10n::format(
        QStringLiteral("没有打开浏览器：请为桌面设置默认浏览器，或自己打开 {0}"), { url.toString(QUrl::FullyEncoded) });
}

void LinkOpener::open(const QUrl &url, const QString &place)
{
    // Two quick calls get 1 and 2: a failure of the first page reported afterwards finds 2 here
    // and is dropped.
    const int generation = ++m_generation;
    setNotice({}, {});
    // The desktop may tell only later that it found no browser.
    UrlOpener::shared().openWatched(url, [self = QPointer(this), generation, url, place] {
        if (self && self->m_generation == generation)
            self->setNotice(place, unopenedNotice(url));
    });
}

void LinkOpener::dismiss(const QString &place)
{
    if (m_place == place)
        setNotice({}, {});
}

void LinkOpener::setViewOnScreen(QObject *view, const QString &place, bool onScreen)
{
    if (!view)
        return;
    // Any earlier entry goes first, so a view reported twice is listed once, at the end, as the
    // latest to come.
    removeView(view);
    if (onScreen) {
        m_views.append({ view, place });
        connect(view, &QObject::destroyed, this, &LinkOpener::viewDestroyed, Qt::UniqueConnection);
        // A notice no view could show yet goes to the first of its place that comes.
        if (!m_owner && m_place == place && !m_notice.isEmpty()) {
            m_owner = view;
            Q_EMIT noticeChanged();
        }
    } else if (m_owner == view) {
        // The view that showed the notice left the screen: the notice goes with it.
        setNotice({}, {});
    }
}

void LinkOpener::removeView(QObject *view)
{
    // Qt clears a QPointer before it emits destroyed(), so a dying view's entry is found by the
    // null test, not by the comparison.
    m_views.removeIf([view](const View &entry) { return entry.view.isNull() || entry.view == view; });
}

void LinkOpener::viewDestroyed(QObject *view)
{
    removeView(view);
    if (m_owner == view) {
        m_owner = nullptr;
        setNotice({}, {});
    }
}

QObject *LinkOpener::latestView(const QString &place) const
{
    for (auto it = m_views.crbegin(); it != m_views.crend(); ++it) {
        if (it->place == place && it->view)
            return it->view;
    }
    return nullptr;
}

void LinkOpener::setNotice(const QString &place, const QString &notice)
{
    QObject *owner = notice.isEmpty() ? nullptr : latestView(place);
    if (m_place == place && m_notice == notice && m_owner == owner)
        return;
    m_place = place;
    m_notice = notice;
    m_owner = owner;
    Q_EMIT noticeChanged();
}
