/*
 * Finds optional shared libraries in a lib/velor folder next to the program's own folder and hands
 * out addresses from them, with null as the answer for a missing library or symbol. entry() builds
 * the path from folder(), remembers the outcome of the first open for the rest of the process and
 * looks the symbol up afresh at each call.
 */
#include "platform/system/OptionalModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>

#include <mutex>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcModules, "ai.velor.mac.modules", QtWarningMsg)

namespace OptionalModule {

QString folder()
{
    // Worked out once from the running executable, not the working directory: a program at
    // /opt/velor/bin/velor gives /opt/velor/lib/velor.
    static const QString found = [] {
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        return QDir::cleanPath(QFileInfo(program).path() + QStringLiteral("/../lib/velor"));
    }();
    return found;
}

void *entry(const char *name, const char *symbol)
{
    static std::mutex lock;
    // Each module's handle once tried: null for one that could not be opened.
    static QHash<QByteArray, void *> opened;
    static QSet<QByteArray> missingEntries;

    // Held through the open and the lookup, so two threads asking for one module cannot both load
    // it.
    std::lock_guard guard(lock);
    const QByteArray key(name);
    auto handle = opened.constFind(key);
    if (handle == opened.constEnd()) {
        const QByteArray path = QFile::encodeName(folder() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".so"));
        // Local: the module's libraries serve it alone and never take the place of the program's.
        void *made = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (made)
            qCInfo(lcModules).noquote() << QStringLiteral("MODULE name=%1 opened").arg(QLatin1String(name));
        else
            qCWarning(lcModules).noquote() << QStringLiteral("MODULE name=%1 unavailable reason=%2")
                                                  .arg(QLatin1String(name), QString::fromLocal8Bit(::dlerror()));
        // A failed open is stored as null too, so it is neither retried nor logged again.
        handle = opened.insert(key, made);
    }
    if (!*handle)
        return nullptr;
    void *address = ::dlsym(*handle, symbol);
    if (!address) {
        const QByteArray missing = key + '/' + symbol;
        if (!missingEntries.contains(missing)) {
            missingEntries.insert(missing);
            qCWarning(lcModules).noquote()
                << QStringLiteral("MODULE name=%1 unavailable reason=no entry %2").arg(QLatin1String(name), QLatin1String(symbol));
        }
    }
    return address;
}

} // namespace OptionalModule
