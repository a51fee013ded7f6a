#include "delivery/DeliverableText.h"

#include <algorithm>

namespace DeliverableText {

QString cleaned(const QString &text)
{
    // Control characters are single UTF-16 units: no surrogate half is ever one of them.
    const auto removed = [](QChar c) { return isRemoved(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), removed))
        return text;
    QString kept = text;
    kept.removeIf(removed);
    return kept;
}

} // namespace DeliverableText
