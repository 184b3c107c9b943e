// Loading the stack's module: on a thread while the program starts, or on first use. The
// module stays loaded for the whole run (the stack it makes lives that long).
#include "sip/Sip.h"
#include "sip/SrtpSelfTests.h"
#include "sip/StackModule.h"

#include "BuildConfig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <dlfcn.h>
#include <optional>
#include <thread>
#include <unistd.h>

// VESKARA_SIP_MODULE_NAME, VESKARA_SIP_GUARD_NAME and VESKARA_SIP_PRELOAD_NAME come from the
// build (sip/CMakeLists.txt), which names the files.

namespace sip {

namespace {

using Entry = const StackModule* (*)();

// Each library of the module's tree (about 180 libraries, some 76,000 symbol relocations, all
// bound at once) resolves its symbols in its own tree first: without that each lookup first
// misses through every library of the program. What the module takes from the program (its
// log) is in no library of the tree, so it still comes from the program. The SIP socket
// guard's library comes first in its own tree, so its recv and recvfrom (sip/SocketGuard.cpp)
// are what the libraries reading the SIP sockets call. The sanitizers' runtime cannot work with
// that order: their builds link the module into the program instead (CMakeLists.txt).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOwnScopeFirst = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr int kOwnScopeFirst = 0;
#else
constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif
#else
constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif

// Beside the program first (a build tree, a program folder of its own), then where the
// install puts it, relative to the program's bin folder.
QStringList moduleCandidates()
{
    QStringList candidates;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return candidates;
    const QString programDir = QFileInfo(QString::fromLocal8Bit(self, n)).absolutePath();
    candidates << programDir + QStringLiteral("/" VESKARA_SIP_MODULE_NAME);
#ifdef VESKARA_SIP_MODULE_DIR
    const QString installed = QStringLiteral(VESKARA_SIP_MODULE_DIR);
    candidates << QDir::cleanPath((installed.startsWith(QLatin1Char('/')) ? installed : programDir + QStringLiteral("/../") + installed)
                                  + QStringLiteral("/" VESKARA_SIP_MODULE_NAME));
#endif
    return candidates;
}

const StackModule* checked(const StackModule* module, const QString& path, QString* error)
{
    if (module && module->interface == kStackModuleInterface && qstrcmp(module->version, VESKARA_VERSION) == 0)
        return module;
    *error = QStringLiteral("%1 belongs to another build (%2) of the program").arg(path, module ? QString::fromUtf8(module->version) : QStringLiteral("?"));
    return nullptr;
}

void* openLibrary(const QByteArray& nameOrPath)
{
    return dlopen(nameOrPath.constData(), RTLD_NOW | RTLD_LOCAL | kOwnScopeFirst);
}

// The libraries of the module's tree one at a time, deepest first, as the list beside the
// module names them. Loaded in one go, the tree holds the loader's lock for 70-100 ms, and
// every thread start, symbol lookup and plugin load of the program waits that long; one library
// at a time holds it for a few ms at most, and the small trees make each lookup shorter. They
// stay loaded with the module. A library that does not load alone (one that leans on symbols
// of a library it does not name) or a list that is missing or dated only leaves more for the
// module's own load. The list has the media library's part first: once that is loaded, its
// SRTP self-tests run on a thread of their own while the rest loads (`selfTests`); NSS, which
// they use, is set up here as soon as it is loaded (`nss`), so that the tests do not wait for
// the loader's lock to load its crypto module.
void preloadTree(const QString& moduleDir, std::optional<NssContextAcrossSelfTests>* nss, std::thread* selfTests)
{
    QFile list(moduleDir + QStringLiteral("/" VESKARA_SIP_PRELOAD_NAME));
    if (!list.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QByteArray name = line.trimmed();
        if (name.isEmpty() || name.contains('/'))
            continue;
        void* library = openLibrary(name);
        if (library && name.startsWith("libnss3.so") && !nss->has_value())
            nss->emplace();
        if (library && name.startsWith("libmediastreamer.so") && !selfTests->joinable()) {
            if (const auto init = reinterpret_cast<int (*)()>(dlsym(library, "ms_srtp_init")))
                *selfTests = std::thread([init] { runSrtpSelfTests(init); });
        }
    }
}

// Safe on any thread: touches nothing of the program. `selfTestsRun` tells whether the SRTP
// self-tests ran while the module's libraries loaded.
const StackModule* loadModule(QString* error, bool* selfTestsRun)
{
    // Programs that link the stack (the tests) have it already.
    if (const auto entry = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, VESKARA_SIP_MODULE_ENTRY)))
        return checked(entry(), QStringLiteral("the linked stack"), error);
    const QStringList candidates = moduleCandidates();
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        // The guard before anything that reads a SIP socket: without it the module is not
        // loaded at all.
        const QString moduleDir = QFileInfo(path).absolutePath();
        const QString guard = moduleDir + QStringLiteral("/" VESKARA_SIP_GUARD_NAME);
        if (!QFileInfo::exists(guard)) {
            *error = QStringLiteral("the SIP socket guard is missing (looked for %1)").arg(guard);
            return nullptr;
        }
        if (!openLibrary(QFile::encodeName(guard))) {
            *error = QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        std::optional<NssContextAcrossSelfTests> nss;
        std::thread selfTests;
        preloadTree(moduleDir, &nss, &selfTests);
        // A module that is there but does not load is reported, not passed over for another.
        void* handle = openLibrary(QFile::encodeName(path));
        *selfTestsRun = selfTests.joinable();
        if (selfTests.joinable())
            selfTests.join();
        if (!handle) {
            *error = QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        const auto entry = reinterpret_cast<Entry>(dlsym(handle, VESKARA_SIP_MODULE_ENTRY));
        if (!entry) {
            *error = QStringLiteral("%1 has no entry point").arg(path);
            return nullptr;
        }
        return checked(entry(), path, error);
    }
    *error = QStringLiteral("the SIP stack module is missing (looked for %1)").arg(candidates.join(QStringLiteral(", ")));
    return nullptr;
}

struct Loader {
    std::thread thread;
    // Written by the thread, read on the user-interface thread after joining it.
    const StackModule* module = nullptr;
    QString error;
    // User-interface thread only.
    bool started = false;
    bool done = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    // Receives the thread's "loaded" on the user-interface thread. It outlives the application
    // object, so that a load that ends after the program has quit has somewhere to go.
    QObject notifier;

    // A program that quits while the module loads waits for the load here, after main.
    ~Loader()
    {
        if (thread.joinable())
            thread.join();
    }

    void load()
    {
        bool selfTestsRun = false;
        module = loadModule(&error, &selfTestsRun);
        if (module && !selfTestsRun)
            module->prepare();
    }

    // Waits for the thread, or loads here when nothing has started the load.
    void finish()
    {
        if (done)
            return;
        if (!started) {
            started = true;
            load();
        } else if (thread.joinable()) {
            thread.join();
        }
        done = true;
    }

    void runWaiting()
    {
        finish();
        auto ready = std::move(waiting);
        waiting.clear();
        for (auto& [context, fn] : ready)
            if (context)
                fn();
    }
};

Loader& loader()
{
    static Loader instance;
    return instance;
}

} // namespace

void prepareStack()
{
    Loader& l = loader();
    if (l.started)
        return;
    if (dlsym(RTLD_DEFAULT, VESKARA_SIP_MODULE_ENTRY) || !QCoreApplication::instance()) {
        // Linked in, or nothing could hear of the end of a load on a thread.
        l.finish();
        return;
    }
    l.started = true;
    l.thread = std::thread([&l] {
        l.load();
        QMetaObject::invokeMethod(&l.notifier, [&l] { l.runWaiting(); }, Qt::QueuedConnection);
    });
}

void whenStackLoaded(QObject* context, std::function<void()> fn)
{
    Loader& l = loader();
    if (!l.started || l.done) {
        l.finish();
        fn();
        return;
    }
    l.waiting.emplace_back(context, std::move(fn));
}

QString stackLoadError()
{
    Loader& l = loader();
    l.finish();
    return l.error;
}

Stack* createStack()
{
    Loader& l = loader();
    l.finish();
    return l.module ? l.module->create() : nullptr;
}

bool verifySipUrl(const QString& uri)
{
    Loader& l = loader();
    l.finish();
    return l.module && l.module->isSipUri(uri);
}

} // namespace sip
