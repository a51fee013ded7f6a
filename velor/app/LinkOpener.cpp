#include "app/LinkOpener.h"

#include "app/L10n.h"

#include "platform/desktop/UrlOpener.h"

#include <QJSEngine>
#include <QPointer>

LinkOpener &LinkOpener::shared()
{
    static LinkOpener opener;
    return opener;
}

LinkOpener *LinkOpener::create(QQmlEngine *, QJSEngine *)
{
    LinkOpener *opener = &shared();
    QJSEngine::setObjectOwnership(opener, QJSEngine::CppOwnership);
    return opener;
}

QString LinkOpener::unopenedNotice(const QUrl &url)
{
    return L10n::format(QStringLiteral("没有打开浏览器：请为桌面设置默认浏览器，或自己打开 {0}"), {url.toString(QUrl::FullyEncoded)});
}

void LinkOpener::open(const QUrl &url, const QString &place)
{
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

void LinkOpener::setNotice(const QString &place, const QString &notice)
{
    if (m_place == place && m_notice == notice)
        return;
    m_place = place;
    m_notice = notice;
    Q_EMIT noticeChanged();
}
