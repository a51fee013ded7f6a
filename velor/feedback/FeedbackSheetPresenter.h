#pragma once

#include "feedback/MacFeedbackFormModel.h"
#include "feedback/MacFeedbackSheetPresenting.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The feedback sheet of the history page: presentFeedback() makes a fresh form for the entry
// (with its recording) and publishes it as `form`, which the sheet host of the history page shows
// as a 600 × 680 sheet. "取消" and Escape dismiss it and drop the draft; a successful submission
// dismisses it first and then runs the page's completion. GUI thread.
class MacFeedbackSheetPresenter final : public QObject, public MacFeedbackSheetPresenting {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(MacFeedbackFormModel *form READ form NOTIFY formChanged)

public:
    [[nodiscard]] static MacFeedbackSheetPresenter &shared();
    // QML's MacFeedbackSheetPresenter is shared() (owned by C++).
    [[nodiscard]] static MacFeedbackSheetPresenter *create(QQmlEngine *, QJSEngine *);

    void presentFeedback(const MacInteractionLog &log, const std::optional<QString> &recordingPath,
                         std::function<void()> onSent) override;
    [[nodiscard]] MacFeedbackFormModel *form() const { return m_form; }
    // "取消", Escape, or the end of a successful submission.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void formChanged();

private:
    MacFeedbackSheetPresenter() = default;

    QPointer<MacFeedbackFormModel> m_form;
};
