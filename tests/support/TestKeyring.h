#pragma once

#include <QString>
#include <QtTest>

// Tests that talk to the real secret service run only against the throwaway gnome-keyring that
// scripts/test starts (peers_start_keyring marks it with VELOR_TEST_KEYRING=1), never against the
// user's own keyring.
#define VELOR_REQUIRE_TEST_KEYRING()                                                               \
    do {                                                                                           \
        if (!qEnvironmentVariableIsSet("VELOR_TEST_KEYRING"))                                      \
            QSKIP("needs the throwaway secret service that scripts/test starts (peers_start_keyring)"); \
    } while (false)

// Gives the test its own session keychain service (a unique bundle identifier), so test processes
// running in parallel on one keyring never share the session item; removes the item and the
// bundle-information overrides when it ends.
class TestKeyringScope {
public:
    TestKeyringScope();
    ~TestKeyringScope();
    TestKeyringScope(const TestKeyringScope &) = delete;
    TestKeyringScope &operator=(const TestKeyringScope &) = delete;

    [[nodiscard]] const QString &bundleIdentifier() const { return m_bundleIdentifier; }
    // The session item's service, "<bundle identifier>.session".
    [[nodiscard]] QString service() const { return m_bundleIdentifier + QStringLiteral(".session"); }

private:
    QString m_bundleIdentifier;
};
