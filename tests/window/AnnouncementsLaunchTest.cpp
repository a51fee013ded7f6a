// Announcements in the running program: the real `velor` (tests/support LaunchedVelor) signed in
// against the fake backend, which lists a pop-up announcement with its picture, a banner and a
// note for the inbox only. The pop-up card shows over the main window once it is active and its
// "完成" closes it; the dashboard shows the banner, whose deep link opens the history page; the
// sidebar's bell carries the unread count and opens the notifications page, whose unread rows say
// so. With a featured card on the dashboard too, the program quits without warnings of its views.

#include "announcements/AnnouncementImageCache.h"

#include "support/LaunchedVelor.h"
#include "support/TestImages.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

const QString kPopupTitle = QStringLiteral("新版听写上线");
const QString kBannerTitle = QStringLiteral("历史记录可以搜索了");
const QString kBannerAction = QStringLiteral("去看看");
const QString kNoteTitle = QStringLiteral("服务维护通知");
const QString kHomeTitle = QStringLiteral("听写小技巧");

Json::Value listing(const QByteArray &image)
{
    const std::string sha = AnnouncementImageCache::sha256Hex(image).toStdString();
    Json::Value popup{{"id", "popup"},
                      {"title", kPopupTitle.toStdString()},
                      {"publishedAt", "2025-03-04T08:00:00Z"},
                      {"popup", true},
                      {"pages", Json::Value::array({{{"title", kPopupTitle.toStdString()},
                                                     {"body", "说完即成文。"},
                                                     {"image", {{"url", "/img/popup.png"}, {"sha256", sha}, {"width", 320}, {"height", 160}}}}})}};
    Json::Value banner{{"id", "banner"},
                       {"title", kBannerTitle.toStdString()},
                       {"publishedAt", "2025-03-03T08:00:00Z"},
                       {"banner", true},
                       {"button", {{"label", kBannerAction.toStdString()}, {"url", "velor://history"}}},
                       {"pages", Json::Value::array({{{"title", kBannerTitle.toStdString()}, {"body", "按关键词查找。"}}})}};
    Json::Value home{{"id", "home"},
                     {"title", kHomeTitle.toStdString()},
                     {"publishedAt", "2025-03-01T08:00:00Z"},
                     {"home", true},
                     {"pages", Json::Value::array({{{"title", kHomeTitle.toStdString()}, {"body", "三个小技巧。"}}})}};
    Json::Value note{{"id", "note"},
                     {"title", kNoteTitle.toStdString()},
                     {"publishedAt", "2025-03-02T08:00:00Z"},
                     {"pages", Json::Value::array({{{"title", kNoteTitle.toStdString()}, {"body", "周六凌晨维护一小时。"}}})}};
    return {{"settings", {{"minIntervalHours", 24}}}, {"items", Json::Value::array({popup, banner, home, note})}};
}

} // namespace

class AnnouncementsLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray context() const { return m_velor->lastScreen() + m_velor->output().right(4000); }

    // The first shown element named `name` with the role wanted (or any but a button).
    static std::optional<Shown> element(const QList<Shown> &elements, const QString &name, bool button)
    {
        for (const Shown &shown : elements) {
            if (shown.name == name && (shown.role == LaunchedVelor::kPushButton) == button && !shown.extents.isEmpty())
                return shown;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("ANNOUNCEMENTS LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        const QByteArray image = TestImages::pngBytes(QColor(80, 140, 230), {320, 160});
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/me/announcements"), {{"json", listing(image)}});
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/img/popup.png"),
                                   {{"bodyBase64", image.toBase64().toStdString()}, {"headers", {{"Content-Type", "image/png"}}}});
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), context().constData());
    }

    void cleanupTestCase() { m_velor.reset(); }

    // Signed in, the active main window gets the pop-up card with its picture fetched; its only
    // page's "完成" closes it.
    void popupCardShowsOverTheMainWindow()
    {
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) {
                     return element(elements, kPopupTitle, false) && element(elements, QStringLiteral("完成"), true);
                 }),
                 context().constData());
        QVERIFY(!m_velor->requestsTo(QStringLiteral("/img/popup.png")).isEmpty());
        QVERIFY2(m_velor->press(QStringLiteral("完成")), context().constData());
        QVERIFY2(m_velor->waitForScreen([](const QList<Shown> &elements) { return !element(elements, kPopupTitle, false); }),
                 context().constData());
    }

    // The dashboard's banner: its action follows the deep link to the history page.
    void bannerOnTheDashboard()
    {
        QVERIFY2(m_velor->click(QStringLiteral("首页")), context().constData());
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->press(kBannerAction), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=history"), context().constData());
    }

    // The bell says how many are unread and opens the notifications page, where the untouched
    // note is marked unread.
    void notificationsPageFromTheSidebar()
    {
        std::optional<Shown> bell;
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     bell = element(elements, QStringLiteral("通知公告"), true);
                     return bell && m_velor->description(*bell).endsWith(QStringLiteral("条未读"));
                 }),
                 context().constData());
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->click(QStringLiteral("通知公告")), context().constData());
        QVERIFY2(m_velor->waitForOutputAfter(from, "MAC-NAV to=notifications"), context().constData());
        QVERIFY2(m_velor->waitForScreen([&](const QList<Shown> &elements) {
                     const std::optional<Shown> note = element(elements, kNoteTitle, true);
                     return note && m_velor->description(*note) == QStringLiteral("未读") && element(elements, kPopupTitle, true)
                            && element(elements, kBannerTitle, true);
                 }),
                 context().constData());
    }

    // The banner and the featured card were made once each, without a binding running into
    // itself, and the program quits leaving no half-made view behind.
    void quitsCleanly()
    {
        QVERIFY(m_velor->stop());
        QVERIFY2(m_velor->output().contains("MAC-QUIT status=0"), m_velor->output().right(4000).constData());
        QVERIFY2(m_velor->viewWarnings().isEmpty(), m_velor->viewWarnings().join('\n').constData());
    }
};

VELOR_TEST(AnnouncementsLaunchTest)
#include "AnnouncementsLaunchTest.moc"
