/*
 * Overrides the bundle identifier with a random one for a test's lifetime, so its keychain service
 * name is unique too.
 */
#include "support/TestKeyring.h"

#include "core/BundleInfo.h"

#include "platform/keychain/Keychain.h"

#include <QUuid>

TestKeyringScope::TestKeyringScope()
    : m_bundleIdentifier(QStringLiteral("ai.velor.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBundleIdentifier), m_bundleIdentifier);
}

TestKeyringScope::~TestKeyringScope()
{
    // Without the marker variable the keychain is not touched.
    if (qEnvironmentVariableIsSet("VELOR_TEST_KEYRING"))
        (void)Keychain::shared().remove({service(), QStringLiteral("current")});
    BundleInfo::clearOverrides();
}
