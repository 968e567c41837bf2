// SPDX-License-Identifier: MIT
#include "browsercontrol.h"

#include "core/links/address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QVBoxLayout>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>

// Exported by Qt GUI without a public declaration; Qt WebEngine sets it up the same way.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace linkgrab {

QUrl browserUrl(const Text &address)
{
    const std::string encoded = percentEncodeAddress(address);
    return QUrl::fromEncoded(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())), QUrl::TolerantMode);
}

Text browserUrlText(const QUrl &url)
{
    if (!url.isValid())
        return {};
    const QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
    return Text(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

namespace {

QOpenGLContext *sharedContext = nullptr;

QtMessageHandler handlerBeforeAttribute = nullptr;

/// Passes on every message but the one Qt gives for an attribute set after
/// the application object exists, which shareGlContext() does on purpose.
void withoutLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set")))
        return;
    if (handlerBeforeAttribute)
        handlerBeforeAttribute(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void deleteSharedContext()
{
    if (QOpenGLContext::globalShareContext() == sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

/// The web engine needs the application's shared GL context, which it makes
/// itself only when loaded before the application object. Loaded later, it
/// finds none and crashes; so it is made here, just before the load, and GL
/// is not loaded at start-up (set before the application object, the
/// attribute has Qt load the GL drivers at every start: some 50 ms and 60
/// MB). Qt warns of an attribute set this late; that one warning is kept out
/// of the terminal. Without GL the engine does without.
void shareGlContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    handlerBeforeAttribute = qInstallMessageHandler(withoutLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(handlerBeforeAttribute);
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        return;
    sharedContext = context.release();
    qt_gl_set_global_share_context(sharedContext);
    qAddPostRoutine(deleteSharedContext);
}

} // namespace

QWidget *makeBrowserContainer()
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("WebBrowser1"));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return container;
}

void deleteUnembedded(QWidget *container)
{
    if (container && !container->parent())
        delete container;
}

QString webEngineLibraryFolder()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    const QString buildTree = QDir(QStringLiteral(LINKGRAB_BUILD_TREE)).canonicalPath();
    if (!buildTree.isEmpty() && (program == buildTree || program.startsWith(buildTree + QLatin1Char('/'))))
        return QStringLiteral(LINKGRAB_WEBENGINE_BUILD_DIR);
    return QDir::cleanPath(program + QLatin1Char('/') + QStringLiteral(LINKGRAB_WEBENGINE_FROM_PROGRAM));
}

const char *const LazyBrowserControl::kDefaultLibrary = "liblinkgrab_webengine.so";

LazyBrowserControl::LazyBrowserControl(QString library, WebEngineBrowserOptions options)
    : m_library(std::move(library))
    , m_options(std::move(options))
    , m_container(makeBrowserContainer())
{
}

LazyBrowserControl::~LazyBrowserControl()
{
    // The engine's control takes its view and engine down first. The library
    // stays loaded: the engine cannot be unloaded.
    m_engine.reset();
    deleteUnembedded(m_container);
}

QWidget *LazyBrowserControl::widget()
{
    return m_container;
}

BrowserControl *LazyBrowserControl::engine() const
{
    return m_engine.get();
}

BrowserControl &LazyBrowserControl::loadEngine()
{
    if (m_engine)
        return *m_engine;
    if (!m_container)
        throw BrowserError("ブラウザの表示先がありません");
    const std::string failure = "ブラウザを読み込めません (cannot load the web browser): ";
    // By absolute path only: a file name would be looked for along
    // LD_LIBRARY_PATH first, where an empty entry means the working folder,
    // which is where downloads land.
    const QString path =
        m_library.contains(QLatin1Char('/')) ? m_library : webEngineLibraryFolder() + QLatin1Char('/') + m_library;
    const QByteArray file = QFile::encodeName(path);
    shareGlContext();
    void *library = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        throw BrowserError(failure + (error ? error : file.toStdString()));
    }
    auto make = reinterpret_cast<MakeWebEngineBrowserControl>(dlsym(library, kMakeWebEngineBrowserControl));
    if (!make)
        throw BrowserError(failure + file.toStdString() + ": " + kMakeWebEngineBrowserControl + " not found");
    std::unique_ptr<BrowserControl> engine(make(&m_options));
    if (!engine)
        throw BrowserError(failure + file.toStdString());
    engine->setOffline(m_offline);
    connect(engine.get(), &BrowserControl::beforeNavigate, this, &BrowserControl::beforeNavigate);
    connect(engine.get(), &BrowserControl::cookieAdded, this, &BrowserControl::cookieAdded);
    connect(engine.get(), &BrowserControl::cookieRemoved, this, &BrowserControl::cookieRemoved);
    m_container->layout()->addWidget(engine->widget());
    m_engine = std::move(engine);
    return *m_engine;
}

void LazyBrowserControl::navigate(const Text &address)
{
    loadEngine().navigate(address);
}

void LazyBrowserControl::goHome()
{
    loadEngine().goHome();
}

void LazyBrowserControl::stop()
{
    // Before the engine is loaded nothing can be under way.
    if (m_engine)
        m_engine->stop();
}

void LazyBrowserControl::startSession()
{
    loadEngine().startSession();
}

QByteArray LazyBrowserControl::userAgent() const
{
    return m_engine ? m_engine->userAgent() : QByteArray();
}

void LazyBrowserControl::setCookie(const SessionCookie &cookie)
{
    // Before the engine is loaded no session has cookies to add to.
    if (m_engine)
        m_engine->setCookie(cookie);
}

void LazyBrowserControl::deleteCookie(const SessionCookie &cookie)
{
    if (m_engine)
        m_engine->deleteCookie(cookie);
}

void LazyBrowserControl::clearSession()
{
    loadEngine().clearSession();
}

RenderedLinkCollector *LazyBrowserControl::linkCollector()
{
    return loadEngine().linkCollector();
}

void LazyBrowserControl::setOffline(bool offline)
{
    m_offline = offline;
    if (m_engine)
        m_engine->setOffline(offline);
}
} // namespace linkgrab
