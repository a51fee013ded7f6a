#pragma once

#include "onboarding/TutorialPresenting.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The dashboard's quick-start tutorial: while `presented`, the main window shows the onboarding
// tour in a sheet of its own (a new tour each time); finishing it only closes the sheet.
class OnboardingTutorialSheet : public QObject, public TutorialPresenting {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the launch owns the tutorial sheet")
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool presented() const { return m_presented; }
    void presentTutorial(std::function<void()> onFinish) override;
    // The tour's end (its skip or start button): the sheet closes and the caller hears of it.
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void presentedChanged();

private:
    bool m_presented = false;
    std::function<void()> m_onFinish;
};
