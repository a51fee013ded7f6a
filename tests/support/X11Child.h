#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs one test class of the current test binary in a child process on a private X display
// (Xvfb + openbox, and xcompmgr when asked). Qt talks to one display per process, so a test that
// needs its own desktop starts itself again there.
//
//   X11Child child(QStringLiteral("CardsOnX11Child"), "VELOR_HUD_CARDS_X11_CHILD", X11Child::Compositing::on);
//   if (!child.skipReason().isEmpty()) QSKIP(...);
//   QVERIFY2(child.run("shaped", log), child.report().constData());
//
// The child sees `flag` set to the run's value (its initTestCase skips without it), runs on the
// xcb platform, and has leak checking off: the X11 client libraries it loads are unloaded before
// the leak checker runs, so what it would report it could not name.
class X11Child {
public:
    enum class Compositing { off, on };

    X11Child(QString testClass, QByteArray flag, Compositing compositing);

    // Empty when the tools are there; otherwise why the test cannot run.
    [[nodiscard]] QString skipReason() const;

    // Starts the display (and compositing manager), runs the child to its end (4 minutes at most)
    // with `flagValue` and any extra environment, keeps its whole output in `logPath`, and stops
    // the display again. True when the child finished normally with every check passed.
    // `functions` picks test functions of the child (all of them when empty).
    bool run(const QString &flagValue, const QString &logPath, const QProcessEnvironment &extra = {},
             const QStringList &functions = {});

    [[nodiscard]] const QByteArray &output() const { return m_output; }
    // Whether the child's output reports `function` (with its data tag) as passed.
    [[nodiscard]] bool passed(const char *function) const;
    // What a failure message shows: the child's failed checks with their locations, its exit, and
    // the end of its output.
    [[nodiscard]] QByteArray report() const;

private:
    QString m_testClass;
    QByteArray m_flag;
    Compositing m_compositing;
    QByteArray m_output;
    QByteArray m_exit;
};
