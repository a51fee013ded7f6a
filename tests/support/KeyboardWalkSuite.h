#pragma once

#include "support/KeyboardWalk.h"
#include "support/LaunchedVelor.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// The main window walked with the keyboard alone, as a screen reader's user meets it: the real
// `velor` program (LaunchedVelor) signed in against the fake backend with a row or two on every
// list, an AT-SPI listener on its accessibility bus (KeyboardWalk), so the program speaks as to a
// screen reader. The launch tests of the walk derive from it and each walks a part of the window in
// a program of its own, so that CTest runs them side by side:
// - a page: Tab goes round it once and reaches every button, tab and link the tree shows in it,
//   each named, with one action, Press; every field named; each stop where the user sees it with
//   the focus ring drawn (KeyboardWalk::checkStop);
// - a sheet, question, menu, picker or popover opened with the keyboard holds it: the focus comes
//   in, Tab and Shift+Tab stay in, with the ring and in sight, no switch under it changes, and
//   Escape closes it and gives the focus back to the control that opened it.
// A step that fails starts the program anew (the same home and session), so that one fault fails
// one row. At the end the accessibility bridge has warned of nothing, and the tray's quit ends the
// program with status 0 and no warning of its views.
class KeyboardWalkSuite : public QObject {
    Q_OBJECT

public:
    using Shown = LaunchedVelor::Shown;

    // A button, a tab or a link the tree shows, which takes input.
    [[nodiscard]] static bool isControl(const Shown &element);
    // A container (a page, a view) of that name is shown: not a control, nor what a screen
    // reader was told (the announcements of a page carry its name).
    [[nodiscard]] static bool showsContainer(const QList<Shown> &elements, const QString &name);
    // A screen reader was told `text`: a notification of it shows.
    [[nodiscard]] static bool told(const QList<Shown> &elements, const QString &text);

protected:

    [[nodiscard]] QByteArray context() const;
    bool key(const QString &name) { return m_walk->key(name); }
    bool tabTo(const QString &name, int limit = 120) { return m_walk->tabTo(name, limit); }
    // Tab to the control, then Space on it.
    bool press(const QString &name) { return tabTo(name) && key(QStringLiteral("space")); }

    // Tab goes round the main window once (or, with `within`, round the page over the content of
    // that name, whose controls alone Tab reaches): every control the tree shows there is
    // reached, each stop passes the walk's check, and nothing is missing for a screen reader.
    // `what` names the page in a failure.
    void walkTheWindow(const QString &what, const QString &within = {});
    // The choices named `names` are shown, each selectable, and `selected` of them chosen.
    [[nodiscard]] QStringList choiceProblems(const QStringList &names, int selected);

    // The columns of a table of sheets, and one row: `steps` are the controls pressed in order
    // (Space after Tab to each; "↓name" picks a menu's entry with the arrow keys and Return);
    // `shows` is a control of the sheet: one more of that name shows while it is open (the page
    // under it may have its own), and it goes as the sheet closes; `reaches` are the sheet's
    // controls Tab reaches (each where the sheet shows it).
    static void sheetColumns();
    static void addSheet(const char *name, const QStringList &steps, const char *shows, const QStringList &reaches = {});
    // The sheet of the current row of that table, opened, held and closed.
    void walkTheSheet();

    // What a suite sets up in the program's environment before it starts (a browser that fails).
    virtual void beforeStart() {}

    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<KeyboardWalk> m_walk;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

private:
    // What a screen reader would miss among the shown `elements` (of the window at `window`, when
    // given): a control or a field without a name, a control that does not offer one action,
    // Press (a switch offered Toggle and Press, a menu entry neither).
    [[nodiscard]] QStringList accessibilityProblems(const QList<Shown> &elements, const QRect &window) const;
    // The program anew, signed in, on its home page.
    bool restart();
};
