#pragma once

#include <QString>

// The role names the application compares, for an AT-SPI role (by its name, as atspi_role_get_name
// gives it: "entry", "push button" …) and whether the element is editable.
struct AtspiRoleNames {
    QString role;
    QString subrole;
    friend bool operator==(const AtspiRoleNames &, const AtspiRoleNames &) = default;
};

[[nodiscard]] AtspiRoleNames atspiRoleNames(const QString &atspiRole, bool editable);
