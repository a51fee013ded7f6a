#pragma once

#include "delivery/DictateObservationTarget.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class Accessibility;
class Workspace;

// The field the dictation learning follows after a delivery: who owns it, the text around the
// caret at delivery, and the two reads of its whole value. The reads run off the GUI thread and
// resume on it; no text when the field cannot be read (see ObservedFieldValue).
class DictateObservationReading {
public:
    virtual ~DictateObservationReading() = default;

    [[nodiscard]] virtual std::optional<qint32> processIdentifier() const = 0;
    [[nodiscard]] virtual QString before() const = 0;
    [[nodiscard]] virtual QString after() const = 0;
    // While the field has the focus in the frontmost application.
    [[nodiscard]] virtual QCoro::Task<ObservedFieldValue> readFocused() = 0;
    // While its application runs, focused or not.
    [[nodiscard]] virtual QCoro::Task<ObservedFieldValue> readIgnoringFocus() = 0;

    // A delivery's observation target, read on the accessibility thread.
    [[nodiscard]] static std::shared_ptr<DictateObservationReading> of(const DictateObservationTarget &target,
                                                                          Accessibility &accessibility,
                                                                          Workspace &workspace);
};
