/*
 * Writes the headers of authenticated requests. Whether history sync counts as on comes from a
 * process-wide function that can be replaced at run time; it is kept behind a mutex, and the
 * stored preference answers while none is installed.
 */
#include "network/CommonHeaders.h"

#include "app/L10n.h"
#include "core/Text.h"
#include "platform/preferences/Preferences.h"

#include <QNetworkRequest>
#include <QUrl>

#include <mutex>

namespace {

constexpr qsizetype kDeviceNameMaxCharacters = 60;

std::mutex &providerLock()
{
    static std::mutex lock;
    return lock;
}

std::function<bool()> &historySyncProvider()
{
    static std::function<bool()> provider;
    return provider;
}

} // namespace

bool storedHistorySyncSwitch(const Preferences &preferences)
{
    return preferences.boolValue(QStringLiteral("velor.history.sync")).value_or(true);
}

QByteArray deviceNameHeaderValue(const QString &deviceName)
{
    QString name = Text::trimmed(deviceName);
    if (name.isEmpty())
        name = QStringLiteral("Mac");
    // Cut before encoding, so the limit counts characters and no escape is split. The header can
    // be longer: 60 characters of three UTF-8 bytes each become 540 bytes.
    name = Text::prefixGraphemes(name, kDeviceNameMaxCharacters);
    // QUrl's unreserved set is exactly A-Z a-z 0-9 "-" "." "_" "~"; hex digits come out upper-case.
    return QUrl::toPercentEncoding(name);
}

void applyCommonHeaders(QNetworkRequest &request, const QString &token, const QString &deviceId,
                        const QString &deviceName)
{
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Velor-Device", deviceId.toUtf8());
    request.setRawHeader("X-Velor-Device-Name", deviceNameHeaderValue(deviceName));
    if (isHistorySyncEnabled())
        request.setRawHeader("X-Velor-History-Sync", QByteArray()); // a null value removes the header
    else
        request.setRawHeader("X-Velor-History-Sync", "off");
    // Without a language code the header is left as the request had it, not removed.
    if (const auto code = L10n::currentLanguageCode())
        request.setRawHeader("X-Velor-Locale", code->toUtf8());
}

void installHistorySyncProvider(std::function<bool()> provider)
{
    std::lock_guard guard(providerLock());
    historySyncProvider() = std::move(provider);
}

bool isHistorySyncEnabled()
{
    std::function<bool()> provider;
    {
        // Copied under the lock and called after it is released, so a provider may take its time,
        // or install another one, without a deadlock.
        std::lock_guard guard(providerLock());
        provider = historySyncProvider();
    }
    return provider ? provider() : storedHistorySyncSwitch(Preferences::standard());
}
