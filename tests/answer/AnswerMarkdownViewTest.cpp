/*
 * Shows Markdown answers in a real QML window and checks the items that the view builds from them.
 * Each test makes its own Scene, which loads a small QML wrapper, hands over the text and waits
 * until the window is exposed; the test then finds text and quote items by objectName and measures
 * them. The appearance override is shared by the whole process, so it is dropped after each test.
 * One test also saves a light and a dark screenshot below the build directory.
 */
#include "answer/AnswerMarkdown.h"
#include "app/AppAppearance.h"
#include "app/PaletteObject.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/answer");

// The first test pins this text to 17 blocks, two quote bars and the plain text of the first
// paragraph, so an edit here means new numbers there.
const QString kAnswer = QStringLiteral(
    "# Answer heading\n"
    "Some **bold**, *italic*, `code` and [a link](https://example.com).\n"
    "## Steps\n"
    "- first\n"
    "  - nested *item*\n"
    "    - deeper\n"
    "1. one\n"
    "2) two\n"
    "- [x] done\n"
    "- [ ] open\n"
    "> quoted *text*\n"
    "> second line\n"
    "```swift\n"
    "let x = 1\n"
    "print(x)\n"
    "```\n"
    "| Name | Value |\n"
    "|---|---|\n"
    "| a | `1` |\n"
    "---\n"
    "Last ~~old~~ line.");

// The view is 460 - 32 = 428 wide. The root's height follows the view's, with 16 above and 16
// below, and fit() copies that height to the window.
const QByteArray kScene = R"(
import QtQuick
import Velor
Rectangle {
    width: 460
    height: view.height + 32
    color: VelorPalette.card
    property alias view: view
    AnswerMarkdownView {
        id: view
        objectName: "answerView"
        x: 16; y: 16
        width: parent.width - 32
    }
}
)";

// Walks the visual tree through childItems(), a parent before its children, so the matches come
// out in tree order; the heading test relies on that for its first and second text.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    collect(root, name, found);
    return found;
}

// The scene above in a window of its own, showing `markdown`.
struct Scene {
    // Members are destroyed in reverse order, so the root item goes before the window it sits in
    // and the engine that made it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem *view = nullptr;

    bool show(const QString &markdown)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/test/AnswerView.qml")));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        view = root->findChild<QQuickItem *>(QStringLiteral("answerView"));
        if (!view)
            return false;
        view->setProperty("markdown", markdown);
        root->setParentItem(window.contentItem());
        fit();
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    void fit()
    {
        // Bindings and layout must settle before the size is read, and the second round lets the
        // resize take effect.
        TestHelpers::processEvents();
        window.resize(int(root->width()), int(root->height()));
        TestHelpers::processEvents();
    }
};

// Allows for rounding: two 8-bit steps in a channel (2/255 = 0.0078) still pass, three (0.0118) do
// not.
bool nearlyEqual(const QColor &a, const QColor &b)
{
    return std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01
           && std::abs(a.blueF() - b.blueF()) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
}

} // namespace

class AnswerMarkdownViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first window is made; the software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
    }
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // Renders a fixture answer with every kind of block, light and dark, for review.
    void rendersEveryBlockInBothAppearances()
    {
        Scene scene;
        QVERIFY(scene.show(kAnswer));
        QQuickItem *view = scene.view;
        QQuickWindow &window = scene.window;

        // Parser and view are each held to the literal 17, so a lost block shows up on the side
        // that lost it.
        const qsizetype expectedBlocks = AnswerMarkdown::parse(kAnswer, false).size();
        QCOMPARE(expectedBlocks, 17);
        QCOMPARE(view->property("blockCount").toInt(), 17);

        // The paragraph's runs keep their styles in its selectable text.
        const QList<QQuickItem *> texts = itemsNamed(view, QStringLiteral("blockText"));
        QVERIFY(texts.size() >= 15);
        QTextDocument *paragraph = nullptr;
        for (QQuickItem *text : texts) {
            QTextDocument *document = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
            if (document->toPlainText().startsWith(QStringLiteral("Some bold")))
                paragraph = document;
        }
        QVERIFY(paragraph);
        QCOMPARE(paragraph->toPlainText(), QStringLiteral("Some bold, italic, code and a link."));
        QTextCursor cursor(paragraph);
        cursor.setPosition(6); // inside "bold"
        // charFormat() describes the character before the cursor: at position 6 that is the b at
        // index 5, whereas position 5 would give the space.
        QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::DemiBold));
        QVERIFY(view->height() > 200);

        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AppAppearance::shared().setOverride(appearance);
            scene.fit();

            const QList<QQuickItem *> bars = itemsNamed(view, QStringLiteral("quoteBar"));
            QCOMPARE(bars.size(), 2);
            // Built after the override, so the expected colour belongs to the appearance of this
            // pass.
            QColor expected = PaletteObject().secondaryText();
            expected.setAlphaF(expected.alphaF() * 0.5);
            const QColor bar = bars.first()->property("color").value<QColor>();
            QVERIFY2(nearlyEqual(bar, expected), qPrintable(bar.name(QColor::HexArgb) + QLatin1String(" ") + expected.name(QColor::HexArgb)));
            QCOMPARE(bars.first()->width(), 2.5);
            QVERIFY(bars.first()->height() > 0);

            QTest::qWait(50);
            const QImage shot = window.grabWindow();
            QVERIFY(!shot.isNull());
            const QString suffix = appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
            QVERIFY(shot.save(kFolder + QStringLiteral("/AnswerMarkdownView-") + suffix + QStringLiteral(".png")));
        }
    }

    // The first block gets no extra top padding even when it is a heading; a later heading does.
    void headingPaddingOnlyBelowAnotherBlock()
    {
        Scene scene;
        QVERIFY(scene.show(QStringLiteral("# One\n# Two")));
        QQuickItem *view = scene.view;
        const QList<QQuickItem *> texts = itemsNamed(view, QStringLiteral("blockText"));
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.at(0)->mapToItem(view, QPointF()).y(), 0.0);
        const double firstBottom = texts.at(0)->mapToItem(view, QPointF(0, texts.at(0)->height())).y();
        // The gap is 10 in all: a first heading that ends at y = 30 puts the second at y = 40.
        QCOMPARE(texts.at(1)->mapToItem(view, QPointF()).y(), firstBottom + 6 + 4);
    }
};

VELOR_TEST(AnswerMarkdownViewTest)
#include "AnswerMarkdownViewTest.moc"
