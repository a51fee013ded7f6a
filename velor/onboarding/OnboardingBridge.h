#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the onboarding views ask of C++: key texts of the default bindings and the browser.
class OnboardingBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The key caps of an action's default binding ("dictate" → "右 Ctrl"); empty for an unknown name.
    Q_INVOKABLE QString keyText(const QString &actionName) const;
    // Opens a product web page in the browser; the result is not read.
    Q_INVOKABLE void openURL(const QUrl &url) const;
};
