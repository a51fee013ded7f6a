/*
 * Checks three sets of sign-in rules by value: the Google flow's challenge, start request,
 * callback and error texts, the order in which login methods are offered, and the handling of
 * phone numbers typed by the user. Most checks come in pairs: a slot ending in _data fills a
 * table, and Qt Test then runs the slot of the same name once per row, which reads its columns
 * with QFETCH. The expected results are flattened to strings, booleans or optionals so that a
 * table cell can hold them. No state passes from one test to the next.
 */
#include "network/GoogleSignInRules.h"
#include "network/LoginMethodKind.h"
#include "network/PhoneNumberRules.h"

#include "support/TestRegistry.h"

#include <QtTest>

// Lets a table column hold an optional phone number or region, since Qt Test stores cells as
// metatypes.
Q_DECLARE_METATYPE(std::optional<QString>)

using Kind = GoogleSignInError::Kind;

class SignInRulesTest : public QObject {
    Q_OBJECT

    static QString ticket43() { return QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE"); }

private Q_SLOTS:
    // The published vector of RFC 7636, appendix B.
    void pkceChallenge()
    {
        QCOMPARE(GoogleSignInRules::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        // The length does not depend on the input: a SHA-256 digest is 32 bytes, or 256 bits, and
        // unpadded Base64 carries 6 bits per character, so 256 / 6 rounds up to 43.
        QCOMPARE(GoogleSignInRules::challenge(QString()).size(), 43);
    }

    void startRequestBody()
    {
        const GoogleSignInRules::StartRequest request{QStringLiteral("mac"), QStringLiteral("login"), QStringLiteral("velor"),
                                                      QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM")};
        // Compares raw bytes, so the key order and the absence of spaces are part of what is
        // checked, not just the values.
        QCOMPARE(request.encode(),
                 QByteArray(R"({"platform":"mac","intent":"login","returnTo":"velor","challenge":"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"})"));
    }

    // Each row gives a callback URL, the intent the app had started with, and the outcome. Unless
    // a row is about the ticket itself, it uses a valid one, so that only the named detail can
    // decide the result.
    void parseCallback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("intent");
        QTest::addColumn<QString>("expected"); // "ticket:<t>", "cancelled" or "failed"
        // Exactly 43 characters, with both letter cases, digits, '-' and '_', so one accepted row
        // covers each kind of allowed character.
        const QString ticket = ticket43();
        auto row = [](const char *tag, const QString &url, const char *intent, const QString &expected) {
            QTest::newRow(tag) << url << QString::fromLatin1(intent) << expected;
        };
        row("login", QStringLiteral("velor://auth/google?intent=login&ticket=") + ticket, "login", QStringLiteral("ticket:") + ticket);
        // An absent intent is accepted whatever was asked for; only an intent that is present and
        // different, as two rows below, makes the callback fail.
        row("no intent item", QStringLiteral("velor://auth/google?ticket=") + ticket, "bind", QStringLiteral("ticket:") + ticket);
        row("other scheme", QStringLiteral("velor-dev://auth/google?ticket=") + ticket, "login", QStringLiteral("ticket:") + ticket);
        row("bind answered as login", QStringLiteral("velor://auth/google?intent=login&ticket=") + ticket, "bind", QStringLiteral("failed"));
        // With repeated ticket items the first one decides, good or bad. The parser must not go on
        // to search for a usable one, as the next row shows with the order reversed.
        row("first ticket wins", QStringLiteral("velor://auth/google?ticket=") + ticket + QStringLiteral("&ticket=short"), "login",
            QStringLiteral("ticket:") + ticket);
        row("first bad ticket wins", QStringLiteral("velor://auth/google?ticket=short&ticket=") + ticket, "login", QStringLiteral("failed"));
        row("42 characters", QStringLiteral("velor://auth/google?ticket=") + ticket.left(42), "login", QStringLiteral("failed"));
        row("44 characters", QStringLiteral("velor://auth/google?ticket=") + ticket + QStringLiteral("A"), "login", QStringLiteral("failed"));
        // %2B decodes to '+', which brings the ticket to 43 characters again. The length is
        // therefore right and only the character set can reject it.
        row("character outside the set", QStringLiteral("velor://auth/google?ticket=") + ticket.left(42) + QStringLiteral("%2B"), "login",
            QStringLiteral("failed"));
        // The two escaped bytes decode to the single letter é, so the length is 43 here too. A
        // Unicode-aware letter test would let it through; the allowed set is ASCII only.
        row("non-ASCII letter", QStringLiteral("velor://auth/google?ticket=") + ticket.left(42) + QStringLiteral("%C3%A9"), "login",
            QStringLiteral("failed"));
        row("no ticket", QStringLiteral("velor://auth/google?intent=login"), "login", QStringLiteral("failed"));
        // A non-empty error outranks even a valid ticket.
        row("cancelled", QStringLiteral("velor://auth/google?error=cancelled&ticket=") + ticket, "login", QStringLiteral("cancelled"));
        row("unavailable", QStringLiteral("velor://auth/google?error=unavailable"), "login", QStringLiteral("failed"));
        // An error item counts only when it has a value; with "error=" or a bare "error" the
        // ticket is still used.
        row("empty error is no error", QStringLiteral("velor://auth/google?error=&ticket=") + ticket, "login", QStringLiteral("ticket:") + ticket);
        row("error without value", QStringLiteral("velor://auth/google?error&ticket=") + ticket, "login", QStringLiteral("ticket:") + ticket);
        // Fixes the order of checks: were the error read before the intent, this row would give
        // "cancelled".
        row("wrong intent before error", QStringLiteral("velor://auth/google?intent=bind&error=cancelled"), "login", QStringLiteral("failed"));
        row("wrong host", QStringLiteral("velor://login/google?ticket=") + ticket, "login", QStringLiteral("failed"));
        row("wrong path", QStringLiteral("velor://auth/apple?ticket=") + ticket, "login", QStringLiteral("failed"));
        // The path is compared exactly, so one extra slash is enough to fail.
        row("trailing slash", QStringLiteral("velor://auth/google/?ticket=") + ticket, "login", QStringLiteral("failed"));
    }

    void parseCallback()
    {
        QFETCH(QString, url);
        QFETCH(QString, intent);
        QFETCH(QString, expected);
        const auto result = GoogleSignInRules::parseCallback(QUrl(url), intent);
        QString got;
        // A ticket means success; without one, a failure kind other than cancelled is shown as
        // "failed", which keeps the table to three outcomes.
        if (result.ticket)
            got = QStringLiteral("ticket:") + *result.ticket;
        else
            got = result.failure == Kind::cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed");
        QCOMPARE(got, expected);
    }

    void errorTexts()
    {
        // The wording is compared character by character, including the spaces around the product
        // name and the closing full stop that only the first text has.
        QCOMPARE(GoogleSignInError(Kind::unreachable).sourceText(), QStringLiteral("连不上 Google，可以改用其他方式登录。"));
        QCOMPARE(GoogleSignInError(Kind::failed).sourceText(), QStringLiteral("Google 登录未完成，请重试"));
    }

    void loginMethods_data()
    {
        QTest::addColumn<std::optional<QString>>("region");
        QTest::addColumn<bool>("apple");
        QTest::addColumn<bool>("google");
        QTest::addColumn<QString>("expected");
        // Wraps the code in an optional because a cell's type must match its column's type
        // exactly; a plain QString would be rejected when the row is filled.
        auto region = [](const char *code) { return std::optional<QString>(QString::fromLatin1(code)); };
        QTest::newRow("CN") << region("CN") << true << true << QStringLiteral("phone,email,apple,google");
        // The region code is matched without regard to case.
        QTest::newRow("cn lower-case") << region("cn") << true << true << QStringLiteral("phone,email,apple,google");
        QTest::newRow("US") << region("US") << true << true << QStringLiteral("apple,google,email,phone");
        // An unknown region gets the same order as a region other than CN.
        QTest::newRow("no region") << std::optional<QString>() << true << true << QStringLiteral("apple,google,email,phone");
        QTest::newRow("HK is not CN") << region("HK") << true << true << QStringLiteral("apple,google,email,phone");
        // A method that is not available drops out without changing the order of the others.
        QTest::newRow("CN without Google") << region("CN") << true << false << QStringLiteral("phone,email,apple");
        QTest::newRow("US without Apple") << region("US") << false << true << QStringLiteral("google,email,phone");
        QTest::newRow("neither") << std::optional<QString>() << false << false << QStringLiteral("email,phone");
    }

    void loginMethods()
    {
        QFETCH(std::optional<QString>, region);
        QFETCH(bool, apple);
        QFETCH(bool, google);
        QFETCH(QString, expected);
        QStringList names;
        for (LoginMethodKind::Value method : LoginMethodKind::available(region, apple, google)) {
            // Indexed by the enum's value, so phone, email, apple and google must stay 0 to 3 in
            // this order. A method added to the enum needs a name here too, or the index runs past
            // the array.
            static const char *const kNames[] = {"phone", "email", "apple", "google"};
            names << QString::fromLatin1(kNames[method]);
        }
        QCOMPARE(names.join(QLatin1Char(',')), expected);
    }

    // Accepted input comes out as 11 bare digits, whatever prefix or separators were typed;
    // anything else gives an empty optional.
    void normalizedMainlandPhone_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto number = std::optional<QString>(QStringLiteral("13812345678"));
        const auto none = std::optional<QString>();
        QTest::newRow("plain") << QStringLiteral("13812345678") << number;
        QTest::newRow("spaces and dashes") << QStringLiteral(" 138-1234 5678 ") << number;
        QTest::newRow("+86") << QStringLiteral("+86 138 1234 5678") << number;
        QTest::newRow("0086") << QStringLiteral("0086-13812345678") << number;
        // Without a plus sign, 13 digits starting with 86 lose those two and leave the 11 of the
        // mobile number.
        QTest::newRow("86") << QStringLiteral("8613812345678") << number;
        QTest::newRow("ideographic space") << QStringLiteral("138\u30001234\u30005678") << number;
        QTest::newRow("second digit 2") << QStringLiteral("12812345678") << none;
        // After +86 is taken off, 1012345678 remains: ten digits with 0 in second place, so not a
        // mobile number.
        QTest::newRow("+86 before a landline") << QStringLiteral("+861012345678") << none;
        QTest::newRow("ten digits") << QStringLiteral("1381234567") << none;
        QTest::newRow("twelve digits") << QStringLiteral("138123456789") << none;
        QTest::newRow("parentheses are not removed") << QStringLiteral("(138)12345678") << none;
        // QChar::isDigit() accepts full-width digits, so the rule has to test for ASCII 0 to 9.
        QTest::newRow("full-width digits") << QStringLiteral("１３８１２３４５６７８") << none;
        QTest::newRow("empty") << QString() << none;
    }

    void normalizedMainlandPhone()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, expected);
        // The leading :: is required: inside the class the plain name finds this slot, which takes
        // no argument.
        QCOMPARE(::normalizedMainlandPhone(typed), expected);
    }

    // Input is judged while it may still be incomplete. Text that can yet grow into a mainland
    // number, such as "+8" or "008", gives false, and true appears once it has departed from that
    // form.
    void isNonMainlandPhone_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("+") << QStringLiteral("+") << false;
        QTest::newRow("+8") << QStringLiteral("+8") << false;
        QTest::newRow("+86") << QStringLiteral("+86") << false;
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("00") << QStringLiteral("00") << false;
        QTest::newRow("008") << QStringLiteral("008") << false;
        QTest::newRow("mainland") << QStringLiteral("13812345678") << false;
        QTest::newRow("mainland with +86") << QStringLiteral("+86 138-1234-5678") << false;
        QTest::newRow("incomplete mainland") << QStringLiteral("138") << false;
        QTest::newRow("just 1") << QStringLiteral("1") << false;
        QTest::newRow("86 then mobile") << QStringLiteral("86138") << false;
        QTest::newRow("other country +1") << QStringLiteral("+1 (415) 555-0100") << true;
        QTest::newRow("other country 0044") << QStringLiteral("0044 20 7946 0958") << true;
        // Departs from +86 at its third character, while the shorter "+8" above is still
        // undecided.
        QTest::newRow("+87") << QStringLiteral("+87") << true;
        QTest::newRow("letters") << QStringLiteral("138abc") << true;
        QTest::newRow("first digit not 1") << QStringLiteral("21234") << true;
        QTest::newRow("second digit below 3") << QStringLiteral("12") << true;
        // One digit too many is as decisive as a wrong one, since typing more cannot repair it.
        QTest::newRow("twelve digits") << QStringLiteral("138123456789") << true;
        QTest::newRow("+86 then landline") << QStringLiteral("+86 10 1234 5678") << true;
        // A bare 86 is taken as the country code only when the start of a mobile number follows,
        // as in 86138 above. Alone it is a number whose first digit is not 1.
        QTest::newRow("86 not before a mobile") << QStringLiteral("86") << true;
    }

    void isNonMainlandPhone()
    {
        QFETCH(QString, typed);
        QFETCH(bool, expected);
        QCOMPARE(::isNonMainlandPhone(typed), expected);
    }
};

// Q_OBJECT in a .cpp file needs the generated moc source included after the class, which the line
// after this one does.
VELOR_TEST(SignInRulesTest)
#include "SignInRulesTest.moc"
