/*
 * Turns an AT-SPI role name and an editable flag into a pair of AX role and subrole names. Roles
 * whose answer depends on the flag, or that need a subrole, are settled by comparisons first; the
 * remaining names go through one constant table, and a name found in neither becomes AXUnknown.
 * Matching is exact and case-sensitive, except that a "document" prefix is enough.
 */
#include "platform/accessibility/linux/AtspiRoles.h"

#include <QHash>

AtspiRoleNames atspiRoleNames(const QString &atspiRole, bool editable)
{
    // Shares AXTextField with "entry", so the subrole is the only thing that tells a password
    // field apart. The editable flag has no influence on either.
    if (atspiRole == QLatin1String("password text"))
        return {QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField")};
    if (atspiRole == QLatin1String("entry"))
        return {QStringLiteral("AXTextField"), {}};
    // The prefix test takes in the whole family: "document web" and "document frame" both give
    // AXTextArea when editable and AXStaticText when not.
    if (atspiRole == QLatin1String("text") || atspiRole == QLatin1String("paragraph")
        || atspiRole.startsWith(QLatin1String("document")))
        return {editable ? QStringLiteral("AXTextArea") : QStringLiteral("AXStaticText"), {}};
    if (atspiRole == QLatin1String("combo box"))
        return {editable ? QStringLiteral("AXComboBox") : QStringLiteral("AXPopUpButton"), {}};

    // Built once, on the first call that gets this far, and only read afterwards, so concurrent
    // calls are fine. Several names share a role ("frame", "dialog" and "alert" all give
    // AXWindow), so the mapping cannot be reversed. An entry for a name handled above would never
    // be reached.
    static const QHash<QString, QString> table{
        {QStringLiteral("push button"), QStringLiteral("AXButton")},
        {QStringLiteral("toggle button"), QStringLiteral("AXCheckBox")},
        {QStringLiteral("check box"), QStringLiteral("AXCheckBox")},
        {QStringLiteral("radio button"), QStringLiteral("AXRadioButton")},
        {QStringLiteral("menu"), QStringLiteral("AXMenu")},
        {QStringLiteral("menu bar"), QStringLiteral("AXMenuBar")},
        {QStringLiteral("menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("check menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("radio menu item"), QStringLiteral("AXMenuItem")},
        {QStringLiteral("slider"), QStringLiteral("AXSlider")},
        {QStringLiteral("scroll bar"), QStringLiteral("AXScrollBar")},
        {QStringLiteral("link"), QStringLiteral("AXLink")},
        {QStringLiteral("image"), QStringLiteral("AXImage")},
        {QStringLiteral("icon"), QStringLiteral("AXImage")},
        {QStringLiteral("list"), QStringLiteral("AXList")},
        {QStringLiteral("list box"), QStringLiteral("AXList")},
        {QStringLiteral("tree"), QStringLiteral("AXOutline")},
        {QStringLiteral("tree table"), QStringLiteral("AXOutline")},
        {QStringLiteral("table"), QStringLiteral("AXTable")},
        {QStringLiteral("frame"), QStringLiteral("AXWindow")},
        {QStringLiteral("window"), QStringLiteral("AXWindow")},
        {QStringLiteral("dialog"), QStringLiteral("AXWindow")},
        {QStringLiteral("alert"), QStringLiteral("AXWindow")},
        {QStringLiteral("application"), QStringLiteral("AXApplication")},
        {QStringLiteral("panel"), QStringLiteral("AXGroup")},
        {QStringLiteral("filler"), QStringLiteral("AXGroup")},
        {QStringLiteral("section"), QStringLiteral("AXGroup")},
        {QStringLiteral("grouping"), QStringLiteral("AXGroup")},
        {QStringLiteral("form"), QStringLiteral("AXGroup")},
        {QStringLiteral("scroll pane"), QStringLiteral("AXScrollArea")},
        {QStringLiteral("viewport"), QStringLiteral("AXScrollArea")},
        {QStringLiteral("split pane"), QStringLiteral("AXSplitGroup")},
        {QStringLiteral("label"), QStringLiteral("AXStaticText")},
        {QStringLiteral("static"), QStringLiteral("AXStaticText")},
        {QStringLiteral("heading"), QStringLiteral("AXHeading")},
        {QStringLiteral("page tab"), QStringLiteral("AXRadioButton")},
        {QStringLiteral("page tab list"), QStringLiteral("AXTabGroup")},
        {QStringLiteral("spin button"), QStringLiteral("AXIncrementor")},
        {QStringLiteral("tool bar"), QStringLiteral("AXToolbar")},
    };
    if (const auto found = table.constFind(atspiRole); found != table.constEnd())
        return {*found, {}};
    // An empty or unlisted name ends here, so the role is never empty.
    return {QStringLiteral("AXUnknown"), {}};
}
