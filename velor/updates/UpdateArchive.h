#pragma once

#include "core/BoundedZip.h"

#include <QString>

#include <functional>
#include <stdexcept>

// Unpacking a verified update archive into its version folder.
namespace UpdateArchive {

// Far above any real build, far below what would fill a disk by surprise; a ratio no compiler
// output reaches but every zip bomb does.
inline constexpr BoundedZip::Limits kLimits{20'000, qint64(2) << 30, qint64(4) << 30, 200};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unpacks `archive` into a staging folder beside `destination` and renames it there. Names must
// be relative without ".." (BoundedZip refuses the archive otherwise); symbolic links must stay
// inside the tree; the owner's read, write and execute bits of each file are kept (no set-id
// bits). The archive must hold an executable `requiredFile`. `progress` gets the fraction of
// entries done, on the calling thread. Throws Error; nothing is left behind then.
void unpack(const QString &archive, const QString &destination, const QString &requiredFile,
            const std::function<void(double)> &progress = {}, BoundedZip::Limits limits = kLimits);

} // namespace UpdateArchive
