/*
 * Computes the sign-in method rows, the invite texts and the checks on bind input from the
 * arguments and the interface language, storing no results between calls. For the rows,
 * currentLoginMethod settles which method is in use, and rows then chooses the list for it,
 * building most entries with the helpers for a checked row and for a row that opens a binding. The
 * invite functions build on each other: codes are normalised first, links are made from the
 * normalised code, and share texts contain both. The bind checks lean on SignInFlow and
 * VerificationCode.
 */
#include "account/AccountPageRules.h"

#include "account/SignInFlow.h"
#include "account/VerificationCode.h"
#include "app/L10n.h"

#include <QRegularExpression>
#include <QUrl>

namespace SignInMethodRules {

namespace {

constexpr auto kJoiner = u" · ";

bool present(const std::optional<QString> &text) { return text.has_value(); }

// Status "S" with identifier "X" gives "S · X"; without an identifier the status stands alone.
QString withIdentifier(const QString &status, const std::optional<QString> &identifier)
{
    return identifier ? status + QString::fromUtf16(kJoiner) + *identifier : status;
}

// Sets no action and no trailing text, so these fields keep the defaults of Row; such a row only
// states a connection.
Row checkRow(QString id, QString icon, bool googleMark, QString title, QString subtitle)
{
    Row row;
    row.id = std::move(id);
    row.icon = std::move(icon);
    row.googleMark = googleMark;
    row.title = std::move(title);
    row.subtitle = std::move(subtitle);
    row.trailing = QStringLiteral("checkmark");
    return row;
}

// A login channel's row: the bound value (with "更换"), or the hint to bind one.
Row channelRow(const QString &id, const QString &icon, const QString &title, const std::optional<QString> &value,
               const QString &hint, const QString &action)
{
    Row row;
    row.id = id;
    row.icon = icon;
    row.title = title;
    row.subtitle = value ? *value : hint;
    row.trailingText = value ? L10n::format(QStringLiteral("更换")) : QString();
    row.trailing = QStringLiteral("chevron");
    row.action = action;
    return row;
}

// A missing account record looks the same as an unbound phone: the row shows the hint and no "更换".
Row phoneRow(const std::optional<LoginChannels> &channels)
{
    return channelRow(QStringLiteral("phone"), QStringLiteral("phone"), L10n::format(QStringLiteral("手机号")),
                      channels ? channels->phone : std::nullopt, L10n::format(QStringLiteral("绑定后可用手机号登录这个账号")),
                      QStringLiteral("bindPhone"));
}

Row emailRow(const std::optional<LoginChannels> &channels)
{
    return channelRow(QStringLiteral("email"), QStringLiteral("envelope"), L10n::format(QStringLiteral("邮箱")),
                      channels ? channels->email : std::nullopt, L10n::format(QStringLiteral("绑定后可用邮箱登录这个账号")),
                      QStringLiteral("bindEmail"));
}

} // namespace

// The stored method wins. Without one it is inferred from the channels in the order Apple, e-mail,
// phone, so a record with Apple true and an e-mail gives Apple. Google is never inferred: a record
// with only Google bound gives phone.
std::optional<LoginMethod> currentLoginMethod(
    std::optional<LoginMethod> stored, const std::optional<LoginChannels> &channels)
{
    if (stored)
        return stored;
    if (!channels)
        return std::nullopt;
    if (channels->apple.value_or(false))
        return LoginMethod::apple;
    if (present(channels->email))
        return LoginMethod::email;
    return LoginMethod::phone;
}

// Without a known method the list is empty. Apple, e-mail and Google sessions get two rows, the
// current method and the phone; a phone session gets the longer list built after the switch.
QList<Row> rows(const Inputs &inputs)
{
    const std::optional<LoginMethod> method = currentLoginMethod(inputs.storedMethod, inputs.channels);
    if (!method)
        return {};
    const QString current = L10n::format(QStringLiteral("已连接 · 当前登录"));
    const QString google = L10n::format(QStringLiteral("Google 账号"));
    switch (*method) {
    case LoginMethod::apple:
        return {checkRow(QStringLiteral("currentApple"), QStringLiteral("apple.logo"), false, QStringLiteral("Apple"), current),
            phoneRow(inputs.channels)};
    case LoginMethod::email:
        return {checkRow(QStringLiteral("currentEmail"), QStringLiteral("envelope"), false, L10n::format(QStringLiteral("邮箱")),
                    withIdentifier(current, inputs.sessionEmail)),
            phoneRow(inputs.channels)};
    case LoginMethod::google:
        return {checkRow(QStringLiteral("currentGoogle"), QString(), true, google, withIdentifier(current, inputs.oauthEmail)),
            phoneRow(inputs.channels)};
    // Leaves the switch for the longer list below.
    case LoginMethod::phone:
        break;
    }
    const bool appleBound = inputs.channels && inputs.channels->apple.value_or(false);
    const bool emailPresent = inputs.channels && present(inputs.channels->email);
    const bool googleBound = inputs.channels && inputs.channels->google.value_or(false);
    QList<Row> result{checkRow(QStringLiteral("currentPhone"), QStringLiteral("phone"), false,
        L10n::format(QStringLiteral("手机号")), withIdentifier(L10n::format(QStringLiteral("号码 · 当前登录")), inputs.sessionPhone))};
    if (appleBound)
        result << checkRow(QStringLiteral("appleConnected"), QStringLiteral("apple.logo"), false, QStringLiteral("Apple"),
            L10n::format(QStringLiteral("已连接")));
    // The e-mail row is left out in one case only: Apple is bound and no e-mail is. With Apple
    // unbound it appears either way, as the bound address or as the hint to bind one.
    if (!appleBound || emailPresent)
        result << emailRow(inputs.channels);
    // An existing Google binding is shown even when the remote switch is off; the switch only
    // decides whether a new binding is offered.
    if (googleBound) {
        result << checkRow(QStringLiteral("googleBound"), QString(), true, google, L10n::format(QStringLiteral("已绑定")));
    } else if (inputs.googleEnabled) {
        Row row;
        row.id = QStringLiteral("google");
        row.googleMark = true;
        row.title = google;
        // While a bind runs the row says so, loses its "绑定" text and chevron, and is disabled,
        // matching the check in the model that ignores a second press.
        row.subtitle = inputs.isBindingGoogle ? L10n::format(QStringLiteral("绑定中…")) : QString();
        row.trailingText = inputs.isBindingGoogle ? QString() : L10n::format(QStringLiteral("绑定"));
        row.trailing = inputs.isBindingGoogle ? QStringLiteral("none") : QStringLiteral("chevron");
        row.action = QStringLiteral("bindGoogle");
        row.enabled = !inputs.isBindingGoogle;
        result << row;
    }
    return result;
}

} // namespace SignInMethodRules

namespace InviteRules {

// An unknown status is returned unchanged, so a new server value shows up as raw text instead of
// an empty label.
QString statusText(const QString &status)
{
    if (status == QLatin1String("available"))
        return L10n::format(QStringLiteral("可发送给好友"));
    if (status == QLatin1String("claimed"))
        return L10n::format(QStringLiteral("好友已领取"));
    if (status == QLatin1String("activated"))
        return L10n::format(QStringLiteral("好友已激活"));
    if (status == QLatin1String("revoked"))
        return L10n::format(QStringLiteral("已失效"));
    return status;
}

QString normalizedCode(const QString &code) { return code.trimmed().toUpper(); }

// Normalising comes before encoding, so differently typed forms of a code share one link: " ab c "
// becomes "AB C" and then "/invite?code=AB%20C".
QString inviteLink(const QString &code)
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(normalizedCode(code)));
    return L10n::webURLString(QStringLiteral("/invite?code=") + encoded, L10n::currentLanguage());
}

QString defaultShareText(const QString &code)
{
    return L10n::format(QStringLiteral("我在用 Velor 语音输入，说出来就写好了。\n\n送你一个邀请码：{0}\n\n打开链接领取：{1}"),
        {normalizedCode(code), inviteLink(code)});
}

// A missing or blank template falls back to the default text; otherwise the trimmed template is
// filled in.
QString shareText(const std::optional<QString> &templateText, const QString &code)
{
    const QString text = templateText ? templateText->trimmed() : QString();
    if (text.isEmpty())
        return defaultShareText(code);
    // The two arrays are paired by index, and the loop below runs to 3; a new placeholder needs an
    // entry in both and a higher bound.
    const QString placeholders[] = {QStringLiteral("{code}"), QStringLiteral("{downloadLink}"), QStringLiteral("{inviteLink}")};
    const QString values[] = {normalizedCode(code),
        L10n::webURL(QStringLiteral("/download"), L10n::currentLanguage()).toString(), inviteLink(code)};
    // One pass from left to right, so inserted values are not scanned again: a code that happened
    // to contain "{inviteLink}" would stay as it is. For "{code}!" the match at 0 appends the code
    // and moves to 6, where "!" is copied.
    QString result;
    result.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        bool replaced = false;
        for (int i = 0; i < 3; ++i) {
            if (QStringView(text).sliced(at).startsWith(placeholders[i])) {
                result += values[i];
                at += placeholders[i].size();
                replaced = true;
                break;
            }
        }
        // Text that starts no placeholder, unknown braces included, is copied one unit at a time,
        // so the position moves on in every round and the loop ends.
        if (!replaced)
            result += text.at(at++);
    }
    return result;
}

} // namespace InviteRules

namespace BindInputRules {

bool isEmailValid(const QString &email) { return SignInFlow::isAcceptedEmail(email); }

bool isCodeComplete(const QString &code) { return SignInFlow::isAcceptedCode(code); }

// Returns the bare eleven-digit mainland number, or nothing. "+86 138 0000 0000" loses its spaces,
// then the three characters "+86", and gives "13800000000". A bare "86" prefix is not removed, so
// that form has thirteen digits and is refused.
std::optional<QString> normalizedPhone(const QString &text)
{
    QString number = SignInFlow::trimmedWhiteSpace(text);
    // Inner spaces go before the prefix test, so a prefix typed with spaces in it, such as "00
    // 86", is still recognised.
    number.remove(u' ');
    if (number.startsWith(QLatin1String("+86")))
        number.remove(0, 3);
    else if (number.startsWith(QLatin1String("0086")))
        number.remove(0, 4);
    // Digits of any script count; they are sent as ASCII digits.
    const std::optional<QString> digits = VerificationCode::asciiDigits(number);
    if (!digits)
        return std::nullopt;
    // Matched after the conversion because [0-9] accepts ASCII digits only. The pattern wants a 1,
    // a digit from 3 to 9 and nine more, eleven in total.
    static const QRegularExpression mobile(QStringLiteral("^1[3-9][0-9]{9}$"));
    if (!mobile.match(*digits).hasMatch())
        return std::nullopt;
    return digits;
}

} // namespace BindInputRules
