/*
 * Checks how an accessibility role name and an editable flag together become a role and a subrole.
 * Qt Test calls roles_data first to fill the table, then runs roles once for each row. The two
 * methods are tied by the column names and types, so a column renamed or retyped in one must
 * change in the other. Pairs of rows with the same role name and opposite flags show that the flag
 * can decide the result.
 */
#include "platform/accessibility/linux/AtspiRoles.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The role names the text delivery compares, for AT-SPI's roles.
class AtspiRolesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roles_data()
    {
        QTest::addColumn<QString>("atspi");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("subrole");
        QTest::newRow("entry") << QStringLiteral("entry") << true << QStringLiteral("AXTextField") << QString();
        // The role is the same as for a plain entry, so the subrole alone tells a password field
        // apart.
        QTest::newRow("password") << QStringLiteral("password text") << true << QStringLiteral("AXTextField") << QStringLiteral("AXSecureTextField");
        QTest::newRow("editable text") << QStringLiteral("text") << true << QStringLiteral("AXTextArea") << QString();
        QTest::newRow("read-only text") << QStringLiteral("text") << false << QStringLiteral("AXStaticText") << QString();
        QTest::newRow("editable document") << QStringLiteral("document web") << true << QStringLiteral("AXTextArea") << QString();
        QTest::newRow("editable combo") << QStringLiteral("combo box") << true << QStringLiteral("AXComboBox") << QString();
        // With editable false, "combo box" gives AXPopUpButton; the row above gives AXComboBox for
        // the same name.
        QTest::newRow("plain combo") << QStringLiteral("combo box") << false << QStringLiteral("AXPopUpButton") << QString();
        QTest::newRow("push button") << QStringLiteral("push button") << false << QStringLiteral("AXButton") << QString();
        QTest::newRow("frame") << QStringLiteral("frame") << false << QStringLiteral("AXWindow") << QString();
        QTest::newRow("panel") << QStringLiteral("panel") << false << QStringLiteral("AXGroup") << QString();
        QTest::newRow("filler") << QStringLiteral("filler") << false << QStringLiteral("AXGroup") << QString();
        QTest::newRow("section") << QStringLiteral("section") << false << QStringLiteral("AXGroup") << QString();
        QTest::newRow("menu item") << QStringLiteral("menu item") << false << QStringLiteral("AXMenuItem") << QString();
        QTest::newRow("link") << QStringLiteral("link") << false << QStringLiteral("AXLink") << QString();
        QTest::newRow("unknown") << QStringLiteral("redundant object") << false << QStringLiteral("AXUnknown") << QString();
    }
    void roles()
    {
        QFETCH(QString, atspi);
        QFETCH(bool, editable);
        QFETCH(QString, role);
        QFETCH(QString, subrole);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(atspiRoleNames(atspi, editable), (AtspiRoleNames{role, subrole}));
    }
};

VELOR_TEST(AtspiRolesTest)
#include "AtspiRolesTest.moc"
