// The shared main() of every test executable: `runner` runs all its classes, `runner Name ...`
// runs one class with the remaining QtTest options, `runner --list` prints the class names.
#include "support/TestRegistry.h"

#include "core/Log.h"
#include "fakes/FakeColorSchemeSource.h"
#include "support/Diagnostics.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// The "Velor" QML module is linked statically into every test executable.
Q_IMPORT_QML_PLUGIN(VelorPlugin)

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace TestRegistry {

static std::vector<Entry> &mutableEntries()
{
    static std::vector<Entry> list;
    return list;
}

int add(const char *name, std::function<std::unique_ptr<QObject>()> create)
{
    mutableEntries().push_back({name, std::move(create)});
    return int(mutableEntries().size());
}

const std::vector<Entry> &entries() { return mutableEntries(); }

} // namespace TestRegistry

// Mesa unloads its OpenGL driver whenever the last context of the process goes, long before the
// leak check at exit: what the driver still holds then has no module name, and the suppression of
// the driver cannot match it. Under X11, load the driver once up front and keep it loaded.
static void keepGraphicsDriversLoaded()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QOpenGLContext context;
    if (!context.create())
        return;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libGLX_mesa")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

int main(int argc, char **argv)
{
    TestHelpers::enableDiagnostics();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never touch the user's real files.
    if (qEnvironmentVariableIsEmpty("VELOR_TEST_KEEP_HOME")) {
        static QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
    }
    QApplication app(argc, argv);
    keepGraphicsDriversLoaded();
    Log::install();
    // The desktop's colour scheme is not the tests' to follow (a test that needs one sets it). The
    // desktop portal's answer can also come after a short test has ended, and Qt's D-Bus objects
    // of a call still waiting at exit reach the leak check.
    static FakeColorSchemeSource desktopScheme;
    ColorSchemeSource::setShared(&desktopScheme);

    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto &entry : TestRegistry::entries())
            std::printf("%s\n", entry.name);
        return 0;
    }

    const char *only = (argc > 1 && argv[1][0] != '-') ? argv[1] : nullptr;
    std::vector<char *> qtArgs{argv[0]};
    for (int i = only ? 2 : 1; i < argc; ++i)
        qtArgs.push_back(argv[i]);

    int failures = 0;
    bool found = false;
    for (const auto &entry : TestRegistry::entries()) {
        if (only && std::strcmp(only, entry.name) != 0)
            continue;
        found = true;
        std::unique_ptr<QObject> test = entry.create();
        failures += QTest::qExec(test.get(), int(qtArgs.size()), qtArgs.data());
    }
    if (only && !found) {
        std::fprintf(stderr, "no test class named %s\n", only);
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
