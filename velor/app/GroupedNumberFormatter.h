#pragma once

#include <QString>

// Whole numbers with "," between groups of three digits whatever the interface language
// (1234567 → "1,234,567"), for figures that always read that way (usage counters, card figures).
// For the interface language's own grouping use L10n::formatNumber.
class GroupedNumberFormatter {
public:
    [[nodiscard]] QString string(qint64 value) const;
};

// The process-wide formatter.
[[nodiscard]] const GroupedNumberFormatter &groupedNumberFormatter();
