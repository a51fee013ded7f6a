#pragma once

#include "feedback/FeedbackFormModel.h"
#include "feedback/FeedbackSheetPresenting.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The feedback sheet of the history page: presentFeedback() makes a fresh form for the entry
// (with its recording) and publishes it as `form`, which the sheet host of the history page shows
// as a 600 × 680 sheet. "取消" and Escape dismiss it and drop the draft; a successful submission
// dismisses it first and then runs the page's completion. GUI thread.
class FeedbackSheetPresenter final : public QObject, public FeedbackSheetPresenting {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(FeedbackFormModel *form READ form NOTIFY formChanged)

public:
    [[nodiscard]] static FeedbackSheetPresenter &shared();
    // QML's FeedbackSheetPresenter is shared() (owned by C++).
    [[nodiscard]] static FeedbackSheetPresenter *create(QQmlEngine *, QJSEngine *);

    void presentFeedback(const InteractionLog &log, const std::optional<QString> &recordingPath,
                         std::function<void()> onSent) override;
    [[nodiscard]] FeedbackFormModel *form() const { return m_form; }
    // "取消", Escape, or the end of a successful submission.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void formChanged();

private:
    FeedbackSheetPresenter() = default;

    QPointer<FeedbackFormModel> m_form;
};
