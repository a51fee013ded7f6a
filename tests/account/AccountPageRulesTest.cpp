/*
 * Checks the account page's pure rules by table: a `_data` slot lists named cases and Qt Test runs
 * the slot of the same name once for each of them, handing over the columns by name. The slots
 * call the rule functions directly with plain values, so no account, network or clock takes part.
 * Where localized text or a localized link is compared, the slot pins the app language before it
 * calls the rule. Expected links are built from Python's percent-encoding, so the encoder under
 * test is not measured against itself.
 */
#include "account/AccountPageRules.h"
#include "app/L10n.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

namespace {

using Rows = QStringList; // "id|subtitle|trailingText|trailing|enabled"

// An empty field still keeps its bars, so a value can be told by its place:
// "google||绑定|chevron|on" has no subtitle and 绑定 as trailing text. The icon and the action are
// left out, which is why methodRows looks at those separately.
QString describe(const SignInMethodRules::Row &row)
{
    return QStringList{row.id, row.subtitle, row.trailingText, row.trailing, row.enabled ? QStringLiteral("on") : QStringLiteral("off")}
        .join(u'|');
}

LoginChannels channels(std::optional<bool> apple, std::optional<QString> email, std::optional<QString> phone,
    std::optional<bool> google)
{
    return LoginChannels{apple, std::move(email), std::move(phone), google};
}

// Python's own percent-encoding of `text` as a query value (only unreserved characters kept).
QString pythonQuote(const QString &text)
{
    // The text goes over as an argument of its own, with no shell between, so "&", "#" and spaces
    // arrive unchanged. Naming `safe` replaces Python's default, which would leave "/" unencoded.
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys, urllib.parse; sys.stdout.write(urllib.parse.quote(sys.argv[1], safe='-._~'))"), text});
    // False on a timeout and also when python3 could not be started. The marker then lands in the
    // expected link, so the comparison fails and shows the reason.
    if (!python.waitForFinished(30000))
        return QStringLiteral("<python3 did not answer>");
    return QString::fromUtf8(python.readAllStandardOutput());
}

} // namespace

// Qt Test keeps column values by metatype, so these optionals must be declared, outside any
// namespace and ahead of the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(std::optional<LoginMethod>)
Q_DECLARE_METATYPE(std::optional<LoginChannels>)
Q_DECLARE_METATYPE(std::optional<QString>)

// The account page's rules as tables: the sign-in method rows, the bind sheets' address and number
// checks, and the invite page's status lines, link and invitation text.
class AccountPageRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void methodRows_data()
    {
        // The type given here must match the one in QFETCH, and the values of a row must be
        // streamed in the order of these columns.
        QTest::addColumn<std::optional<LoginMethod>>("stored");
        QTest::addColumn<std::optional<LoginChannels>>("channels");
        QTest::addColumn<bool>("googleEnabled");
        QTest::addColumn<bool>("binding");
        QTest::addColumn<Rows>("rows");

        // A typed empty optional is needed, because the stream operator takes the type of its
        // operand: a bare std::nullopt would not match the column.
        const std::optional<LoginMethod> none;
        const QString phoneHint = QStringLiteral("绑定后可用手机号登录这个账号");
        const QString emailHint = QStringLiteral("绑定后可用邮箱登录这个账号");
        const QString phoneUnbound = QStringLiteral("phone|") + phoneHint + QStringLiteral("||chevron|on");
        const QString emailUnbound = QStringLiteral("email|") + emailHint + QStringLiteral("||chevron|on");
        const std::optional<LoginChannels> noChannels;

        // The card stays empty although methodRows sets a session e-mail and a session phone:
        // without a method or channels these do not make a row.
        QTest::newRow("no method, no channels: empty card") << none << noChannels << true << false << Rows{};
        QTest::newRow("no method, Apple and an e-mail: Apple")
            << none << std::optional(channels(true, QStringLiteral("a@b.c"), std::nullopt, false)) << false << false
            << Rows{QStringLiteral("currentApple|已连接 · 当前登录||checkmark|on"), phoneUnbound};
        QTest::newRow("no method, an e-mail: e-mail")
            << none << std::optional(channels(false, QStringLiteral("a@b.c"), QStringLiteral("13800000000"), false)) << false
            << false
            << Rows{QStringLiteral("currentEmail|已连接 · 当前登录 · me@example.com||checkmark|on"),
                   QStringLiteral("phone|13800000000|更换|chevron|on")};
        // The fallback is phone even though the channels hold no number; the one displayed is the
        // session's 13900000000.
        QTest::newRow("no method, Google only: phone, never Google")
            << none << std::optional(channels(false, std::nullopt, std::nullopt, true)) << false << false
            << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"), emailUnbound,
                   QStringLiteral("googleBound|已绑定||checkmark|on")};
        // With the channels missing, the phone counts as unbound, and Google gets no row even
        // though it is enabled.
        QTest::newRow("apple") << std::optional(LoginMethod::apple) << noChannels << true << false
                               << Rows{QStringLiteral("currentApple|已连接 · 当前登录||checkmark|on"), phoneUnbound};
        QTest::newRow("google with its address") << std::optional(LoginMethod::google)
                                                 << std::optional(channels(false, std::nullopt, QStringLiteral("13800000000"), true))
                                                 << true << false
                                                 << Rows{QStringLiteral("currentGoogle|已连接 · 当前登录 · g@gmail.com||checkmark|on"),
                                                        QStringLiteral("phone|13800000000|更换|chevron|on")};
        // A missing e-mail is normally offered for binding, as in "phone, Google not offered"; a
        // bound Apple account takes that offer away.
        QTest::newRow("phone, Apple bound, no e-mail: no e-mail row")
            << std::optional(LoginMethod::phone) << std::optional(channels(true, std::nullopt, QStringLiteral("13900000000"), false))
            << false << false
            << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"),
                   QStringLiteral("appleConnected|已连接||checkmark|on")};
        QTest::newRow("phone, Apple bound and an e-mail: both")
            << std::optional(LoginMethod::phone) << std::optional(channels(true, QStringLiteral("a@b.c"), std::nullopt, false))
            << false << false
            << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"),
                   QStringLiteral("appleConnected|已连接||checkmark|on"), QStringLiteral("email|a@b.c|更换|chevron|on")};
        QTest::newRow("phone, Google offered")
            << std::optional(LoginMethod::phone) << std::optional(channels(false, std::nullopt, std::nullopt, false)) << true
            << false
            << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"), emailUnbound,
                   QStringLiteral("google||绑定|chevron|on")};
        // While the bind runs, the row keeps its id but moves its text into the subtitle, loses
        // the chevron and is disabled, so it can't be started twice from here.
        QTest::newRow("phone, Google binding")
            << std::optional(LoginMethod::phone) << std::optional(channels(false, std::nullopt, std::nullopt, false)) << true
            << true
            << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"), emailUnbound,
                   QStringLiteral("google|绑定中…||none|off")};
        QTest::newRow("phone, Google not offered")
            << std::optional(LoginMethod::phone) << std::optional(channels(false, std::nullopt, std::nullopt, false)) << false
            << false << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"), emailUnbound};
        // Whether Google is offered decides about the binding row alone; an existing binding stays
        // visible.
        QTest::newRow("phone, Google bound though not offered")
            << std::optional(LoginMethod::phone) << std::optional(channels(false, std::nullopt, std::nullopt, true)) << false
            << false
            << Rows{QStringLiteral("currentPhone|号码 · 当前登录 · 13900000000||checkmark|on"), emailUnbound,
                   QStringLiteral("googleBound|已绑定||checkmark|on")};
    }
    void methodRows()
    {
        QFETCH(std::optional<LoginMethod>, stored);
        QFETCH(std::optional<LoginChannels>, channels);
        QFETCH(bool, googleEnabled);
        QFETCH(bool, binding);
        QFETCH(Rows, rows);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        SignInMethodRules::Inputs inputs;
        inputs.storedMethod = stored;
        // The session, OAuth and channel e-mail addresses all differ, so the address in a row
        // tells which source it was taken from.
        inputs.sessionEmail = QStringLiteral("me@example.com");
        inputs.sessionPhone = QStringLiteral("13900000000");
        inputs.channels = channels;
        inputs.oauthEmail = QStringLiteral("g@gmail.com");
        inputs.googleEnabled = googleEnabled;
        inputs.isBindingGoogle = binding;
        Rows got;
        for (const SignInMethodRules::Row &row : SignInMethodRules::rows(inputs))
            got << describe(row);
        QCOMPARE(got, rows);
        // Apple is never offered for binding.
        for (const SignInMethodRules::Row &row : SignInMethodRules::rows(inputs)) {
            // Goes by the icon rather than the id, so it covers the current and the connected
            // Apple row alike.
            if (row.icon == QLatin1String("apple.logo"))
                QVERIFY(row.action.isEmpty());
        }
    }

    void isEmailValid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a@b.c") << "a@b.c" << true;
        QTest::newRow("ab@. (5 characters)") << "ab@." << false;
        QTest::newRow("4 characters") << "a@.c" << false;
        // The dot may stand anywhere, also before the "@"; the rule does not look for a domain.
        QTest::newRow("5 characters, dot before @") << "a.b@c" << true;
        QTest::newRow("ends with @") << "name.x@" << false;
        QTest::newRow("no dot") << "name@example" << false;
        QTest::newRow("spaces and tabs trimmed") << " \ta@b.c\t " << true;
        // The length is measured after trimming: eight characters go in, four are left, and five
        // are needed.
        QTest::newRow("trimmed to 4") << "  a@.c  " << false;
        // An address that ends in "@" once its no-break and ideographic spaces are gone.
        QTest::newRow("every kind of space trimmed") << QStringLiteral("\u3000ab.c@\u00A0\u2009") << false;
        QTest::newRow("a line break is kept") << "a@b.c\n" << true;
        // The last character is the line break, not "@", so the ending rule does not apply.
        // Trimming line breaks too would turn this row false.
        QTest::newRow("ends with @ after a line break is not trimmed away") << "ab.c@\n" << true;
    }
    void isEmailValid()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(BindInputRules::isEmailValid(text), valid);
    }

    void normalizedPhone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number"); // empty: none
        // The prefix and the inner spaces are dropped: "+86 138 0000 0000" leaves the eleven
        // digits 13800000000.
        QTest::newRow("+86 grouped") << "+86 138 0000 0000" << "13800000000";
        QTest::newRow("0086 grouped") << "0086 138 0000 0000" << "13800000000";
        QTest::newRow("bare") << "  13800000000  " << "13800000000";
        QTest::newRow("no-break and ideographic spaces around") << QStringLiteral("\u00A013800000000\u3000") << "13800000000";
        // Without "+" or "00" the 86 belongs to the number, which then has thirteen digits and is
        // refused.
        QTest::newRow("86 is no prefix") << "8613800000000" << "";
        QTest::newRow("dashes") << "138-0000-0000" << "";
        // One prefix is taken off at most. What is left, 008613800000000, is no mobile number.
        QTest::newRow("+86 then 0086") << "+86008613800000000" << "";
        QTest::newRow("full-width digits") << QStringLiteral("+86 １３８ ００００ ００００") << "13800000000";
        QTest::newRow("full-width bare") << QStringLiteral("１３８００００００００") << "13800000000";
        QTest::newRow("second digit 2") << "12800000000" << "";
        QTest::newRow("ten digits") << "1380000000" << "";
        // Full-width digits are folded to ASCII but a CJK numeral is not, unlike in codeComplete,
        // where 一 counts as a digit.
        QTest::newRow("CJK numeral") << QStringLiteral("1380000000三") << "";
        QTest::newRow("tab inside stays") << "138\t00000000" << "";
    }
    void normalizedPhone()
    {
        QFETCH(QString, text);
        QFETCH(QString, number);
        // No number must come back as nullopt; an optional holding an empty string would not
        // compare equal.
        QCOMPARE(BindInputRules::normalizedPhone(text), number.isEmpty() ? std::nullopt : std::optional(number));
    }

    void codeComplete_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("complete");
        QTest::newRow("six") << "123456" << true;
        QTest::newRow("five") << "12345" << false;
        QTest::newRow("full-width") << QStringLiteral("１２３４５６") << true;
        QTest::newRow("circled") << QStringLiteral("①②③④⑤⑥") << true;
        QTest::newRow("CJK numerals") << QStringLiteral("一二三四五六") << true;
        // Each keycap is three code units, the digit, U+FE0F and U+20E3. The 18 units here count
        // as six because characters are counted as a reader sees them.
        QTest::newRow("keycaps, one character each") << QStringLiteral("1\uFE0F\u20E32\uFE0F\u20E33\uFE0F\u20E34\uFE0F\u20E35\uFE0F\u20E36\uFE0F\u20E3") << true;
        QTest::newRow("seven") << QStringLiteral("①②③④⑤⑥⑦") << false;
        // Six characters, but the space is neither trimmed nor taken for a digit.
        QTest::newRow("with a space") << " 12345" << false;
        QTest::newRow("with a letter") << "12345a" << false;
    }
    void codeComplete()
    {
        QFETCH(QString, code);
        QFETCH(bool, complete);
        QCOMPARE(BindInputRules::isCodeComplete(code), complete);
    }

    void statusText_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("available") << "available" << "可发送给好友";
        QTest::newRow("claimed") << "claimed" << "好友已领取";
        QTest::newRow("activated") << "activated" << "好友已激活";
        QTest::newRow("revoked") << "revoked" << "已失效";
        // The match is exact, so a different case falls through to the raw text like an unknown
        // status.
        QTest::newRow("case matters") << "Available" << "Available";
        QTest::newRow("unknown shown raw") << "pending_review" << "pending_review";
    }
    void statusText()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(InviteRules::statusText(status), text);
    }

    void inviteLink_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("trimmed and upper-cased") << " ab12 ";
        QTest::newRow("a space inside") << "ab 12";
        // Must come out as AB%26LANG%3DJA. Left bare, the "&" would end the code and add a
        // parameter.
        QTest::newRow("ampersand") << "ab&lang=ja";
        // The plus has to become %2B, since form-style readers take a bare "+" for a space.
        QTest::newRow("equals and plus") << "a=b+c";
        // The percent sign is encoded itself, giving A%23B%2520, so the "%20" typed in the code is
        // not read back as a space.
        QTest::newRow("hash and percent") << "a#b%20";
        QTest::newRow("non-ASCII") << QStringLiteral("邀请ab");
    }
    void inviteLink()
    {
        QFETCH(QString, code);
        TestHelpers::L10nScope english(AppLanguage::english);
        const QString normalized = code.trimmed().toUpper();
        const QString link = InviteRules::inviteLink(code);
        // The language passed here must be the one set by the scope above, as inviteLink takes no
        // language argument.
        const QString expected = L10n::webURLString(QStringLiteral("/invite?code=") + pythonQuote(normalized), AppLanguage::english);
        QCOMPARE(link, expected);
        // The code is one query value: read back it is the normalised code, nothing more.
        const QUrlQuery query(QUrl(link).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItems().size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), normalized);
    }

    void shareText_data()
    {
        QTest::addColumn<std::optional<QString>>("templateText");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected"); // {C} code, {I} invite link, {D} download link; "default": the built-in text
        const std::optional<QString> absent;
        QTest::newRow("each placeholder") << std::optional<QString>(QStringLiteral("  码 {code} 下载 {downloadLink} 邀请 {inviteLink}\n"))
                                          << " ab12 " << "码 {C} 下载 {D} 邀请 {I}";
        QTest::newRow("twice") << std::optional<QString>(QStringLiteral("{code}/{code}")) << "x" << "{C}/{C}";
        QTest::newRow("no placeholders, trimmed") << std::optional<QString>(QStringLiteral("\n 快来 {name} \n")) << "x" << "快来 {name}";
        QTest::newRow("case-sensitive") << std::optional<QString>(QStringLiteral("{Code}")) << "x" << "{Code}";
        // The same code appears in two forms: "AB 12" as text, and percent-encoded inside the
        // link.
        QTest::newRow("a space in the code stays in {code}") << std::optional<QString>(QStringLiteral("{code} {inviteLink}"))
                                                             << "ab 12" << "{C} {I}";
        // The code is upper-cased to {INVITELINK}, and that text must survive as it is while the
        // template's own {inviteLink} is filled.
        QTest::newRow("a code naming a placeholder is not read again")
            << std::optional<QString>(QStringLiteral("{code}|{inviteLink}")) << "{inviteLink}" << "{C}|{I}";
        QTest::newRow("absent") << absent << "ab12" << "default";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "ab12" << "default";
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral(" \n\t ")) << "ab12" << "default";
    }
    void shareText()
    {
        QFETCH(std::optional<QString>, templateText);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        TestHelpers::L10nScope english(AppLanguage::english);
        const QString normalized = code.trimmed().toUpper();
        const QString link = InviteRules::inviteLink(code);
        const QString got = InviteRules::shareText(templateText, code);
        if (expected == QLatin1String("default")) {
            // The wording of the built-in text is not fixed here: it must equal defaultShareText
            // and hold the normalised code, the link and a blank line.
            QCOMPARE(got, InviteRules::defaultShareText(code));
            QVERIFY(got.contains(normalized));
            QVERIFY(got.contains(link));
            QVERIFY(got.contains(QStringLiteral("\n\n")));
            return;
        }
        QString want = expected;
        // The markers are filled one after another, which works as long as no code in the table
        // contains {I} or {D}; "{INVITELINK}" does not.
        want.replace(QStringLiteral("{C}"), normalized)
            .replace(QStringLiteral("{I}"), link)
            .replace(QStringLiteral("{D}"), L10n::webURL(QStringLiteral("/download"), AppLanguage::english).toString());
        QCOMPARE(got, want);
    }
};

// The .moc include has to stay below the class, because a Q_OBJECT class defined in a .cpp file
// gets its meta-object code that way.
VELOR_TEST(AccountPageRulesTest)

#include "AccountPageRulesTest.moc"
