// HttpRequest: the worker thread on libcurl and the delivery of its record.
#include "engine/HttpRequest.h"

#include "BuildConfig.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Runs an HTTP request on a detached thread and hands the record back as an event on the
// application's thread. StartHttpRequest fills a record and gives it to the worker, which lets
// PerformHttpRequest do a blocking curl transfer and then passes the record to Deliver. The curl
// callbacks write into the record and stop the transfer when a limit is passed. A failed request
// comes back the same way, with status 0. At shutdown StopDeliveries sets closing under
// deliveryMutex and raises abortAll, which ends running transfers.
std::mutex deliveryMutex;
bool closing = false;  // under deliveryMutex: the application is going, nothing is delivered
std::atomic<bool> abortAll{false};

// Runs while the application object is being destroyed. Taking the lock waits for a Deliver that
// is already queueing its functor; a later one sees closing and frees its record instead.
void StopDeliveries()
{
    std::lock_guard<std::mutex> lock(deliveryMutex);
    closing = true;
    abortAll = true;
}

// curl_global_init has to be complete before a handle is made; call_once makes concurrent callers
// wait for it.
void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        qAddPostRoutine(StopDeliveries);
    });
}

// What the curl callbacks share for one request. It can live on the stack of PerformHttpRequest
// because they run only inside curl_easy_perform. headerBytes adds up the headers of all
// responses, so a redirect clears the stored headers but does not restart the count.
struct Transfer {
    HttpRequest* request;
    bool tooLarge = false;
    qint64 headerBytes = 0;
};

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Checked before the append, so reply never grows past the limit: exactly 16777216 bytes pass,
    // one more ends the transfer.
    if (t->request->reply.size() + qint64(n) > HttpLimits::maxReplyBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer
    }
    t->request->reply.append(data, qsizetype(n));
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->headerBytes += qint64(n);
    if (t->headerBytes > HttpLimits::maxHeaderBytes) {
        t->tooLarge = true;
        return 0;
    }
    const QByteArray line(data, qsizetype(n));
    // Each response of a redirect or an authentication round starts again: the last counts.
    if (line.startsWith("HTTP/"))
        t->request->headers.clear();
    t->request->headers += QString::fromLatin1(line);
    return n;
}

// curl calls this repeatedly during a transfer. A non-zero result makes curl_easy_perform return
// with an error, which is how abortAll reaches a running worker.
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return abortAll.load() ? 1 : 0;
}

void Deliver(std::unique_ptr<HttpRequest> request)
{
    if (request->message == QEvent::None)
        return;
    std::lock_guard<std::mutex> lock(deliveryMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (closing || !app)
        return;
    // The target is looked at on the user-interface thread only; a record that is never
    // delivered goes with the functor.
    auto holder = std::make_shared<std::unique_ptr<HttpRequest>>(std::move(request));
    // The shared_ptr keeps the functor copyable, which a captured unique_ptr would not. It is
    // queued on app, not on the target, because the target may be destroyed while the worker is
    // still here.
    QMetaObject::invokeMethod(app, [holder] {
        std::unique_ptr<HttpRequest>& r = *holder;
        if (QObject* target = r->hwnd.data())
            QCoreApplication::postEvent(target, new HttpRequestEvent(std::move(r)));
    }, Qt::QueuedConnection);
}

void HttpWorkerThread(HttpRequest* raw)
{
    std::unique_ptr<HttpRequest> request(raw);
    PerformHttpRequest(*request);
    Deliver(std::move(request));
}

} // namespace

void PerformHttpRequest(HttpRequest& request)
{
    request.reply.clear();
    request.status = 0;
    // headers is both input and output, so the caller's lines are saved before it is cleared for
    // the reply.
    const QString extraHeaders = request.headers;
    request.headers.clear();
    if (request.url.isEmpty())
        return;
    // Sent as written, except bytes that no URL may hold (blanks, controls, non-ASCII),
    // which are percent-encoded as browsers do.
    QByteArray target;
    // An existing % is left alone, so ready-made escapes are not escaped twice. An inner blank
    // becomes %20, and é, two bytes in UTF-8, becomes %C3%A9.
    for (const char ch : request.url.trimmed().toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`'
            || c == '{' || c == '|' || c == '}')
            target += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        else
            target += char(c);
    }
    const QUrl url(QString::fromLatin1(target), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        Log::write(3, "global", QStringLiteral("HTTP request refused: not an http or https URL"));
        return;
    }
    const bool secure = scheme == u"https";
    InitOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        Log::write(1, "global", QStringLiteral("HTTP request failed: no curl handle"));
        return;
    }
    Transfer transfer{&request};
    char errorText[CURL_ERROR_SIZE] = {};
    struct curl_slist* headerList = nullptr;

    QByteArray postBody;
    if (request.post || !request.body.isEmpty()) {
        postBody = request.body.toUtf8();
        const qsizetype query = target.indexOf('?');
        if (request.body.isEmpty() && query >= 0) {
            // A POST without a body sends the query as the form body.
            postBody = target.mid(query + 1);
            const qsizetype fragment = postBody.indexOf('#');
            if (fragment >= 0)
                postBody.truncate(fragment);
            target.truncate(query);
        }
    }
    const QByteArray user = request.authUser.toUtf8();
    const QByteArray password = request.authPassword.toUtf8();
    const QByteArray agent = QByteArrayLiteral(VESKARA_PRODUCT_NAME "/" VESKARA_VERSION);
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    const QByteArray caDir = qgetenv("SSL_CERT_DIR");

    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects stay on http(s), and an https request never continues over plain http.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // By curl's default a POST that is redirected with 301, 302 or 303 goes on as a GET.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for time-outs, which do not work well in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust store of OpenSSL's own variables, when they are set.
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!caDir.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, caDir.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, HttpLimits::connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, HttpLimits::totalTimeoutMs);
    // Refuses a reply by its announced length, before the body is read; OnBody catches replies
    // that announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(HttpLimits::maxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Progress calls are off by default; without this line OnProgress would not run and abortAll
    // would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    // Plain http never carries a password in the clear: Basic is left out there.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, secure ? CURLAUTH_ANY : CURLAUTH_ANYSAFE);
    // A user name in the URL wins, and a name without a password is not sent at all.
    if (url.userName().isEmpty() && !user.isEmpty() && !password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    for (const QString& line : extraHeaders.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        headerList = curl_slist_append(headerList, line.toUtf8().constData());
    if (!postBody.isNull() || request.post) {
        if (extraHeaders.isEmpty())
            headerList = curl_slist_append(headerList, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size has to be set before COPYPOSTFIELDS, which otherwise takes the length from the
        // first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody.size()));
        curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, postBody.constData());
    }
    if (headerList)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    // Blocks for up to totalTimeoutMs. An HTTP error such as 404 is still CURLE_OK here, so it
    // keeps its status and reply body.
    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        request.status = int(code);
    } else {
        // A partial body is dropped, while headers keeps what had arrived.
        request.reply.clear();
        // The curl text only: it never holds the URL's user or password.
        Log::write(3, "global", QStringLiteral("HTTP request failed: %1%2")
                                    .arg(QString::fromUtf8(curl_easy_strerror(result)),
                                         transfer.tooLarge ? QStringLiteral(" (reply too large)") : QString()));
    }
    // curl does not copy the header list, so it may be freed only after the transfer.
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
}

void StartHttpRequest(QObject* hwnd, QEvent::Type message, const QString& url, bool post,
                      const QString& body, const QString& user, const QString& password, int tag)
{
    auto request = std::make_unique<HttpRequest>();
    request->hwnd = hwnd;
    request->message = message;
    request->url = url;
    request->authUser = user;
    request->authPassword = password;
    request->post = post;
    request->body = body;
    request->tag = tag;
    InitOnce();
    // A raw pointer is still valid when the thread cannot be started, so the catch block can
    // deliver the record.
    HttpRequest* raw = request.release();  // the worker's from here on
    try {
        std::thread(HttpWorkerThread, raw).detach();
    } catch (const std::system_error&) {
        // No thread: the record is delivered at once with status 0.
        raw->url.clear();
        // With the url cleared PerformHttpRequest returns at once, so the caller's thread is not
        // blocked by a transfer.
        HttpWorkerThread(raw);
    }
}
