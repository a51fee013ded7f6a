#pragma once

#include <QObject>
#include <QUrl>

class QQuickItem;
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
    // Opens a product web page in the browser; a page that does not open says so in the tour
    // (its LinkFailureNotice).
    Q_INVOKABLE void openURL(const QUrl &url) const;
    // The HUD's capsule and its tip lie at the bottom of the screen, over whatever is there: a
    // window whose `item` reaches down there is moved up, as far as its screen lets it, so they
    // cover none of it (a practice step's buttons while the user speaks).
    Q_INVOKABLE void keepClearOfHUD(QQuickItem *item) const;
};
