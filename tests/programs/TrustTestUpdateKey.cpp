// bin/velor-update-test: the program as users run it, except that it trusts the throw-away update
// key of the build folder, so the launch tests can offer it archives they signed. Never installed.
#include "core/BundleInfo.h"

namespace {

// Before main(): the updater reads the key when it first checks.
[[maybe_unused]] const bool trustsTestKey = [] {
    BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kUpdatePublicKey), QStringLiteral(VELOR_UPDATE_TEST_PUBLIC_KEY));
    return true;
}();

} // namespace
