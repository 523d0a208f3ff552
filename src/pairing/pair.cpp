// Turning a confirmed pairing link into a linked computer through the receiver runtime's "pair".
// The code and the secret are never logged, shown or written: they reach the runtime only on its
// standard input.

#include "base/secret_text.h"
#include "base/url.h"
#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/dispatch.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/ui/alert.h"
#include "window/alerts.h"

#include <QRegularExpression>

namespace {

constexpr double pairTimeLimit = 70.0;
// A run that ignores SIGTERM at its time limit is killed this long after it.
constexpr double stopGracePeriod = 5.0;

bool isValidCode(const QString& code) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Z0-9]{4}-[A-Z0-9]{4}"_qs));
    return pattern.match(code).hasMatch();
}

bool isValidSecret(const QString& secret) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-]{20,128}"_qs));
    return pattern.match(secret).hasMatch();
}

// The code and the secret of a link: the last value of each; items without a value are skipped,
// and a malformed value counts as an invalid one (the empty string), so it never lets an earlier
// value through. Both are overwritten when they go.
struct PairingValues {
    QString code;
    QString secret;
    explicit PairingValues(const QString& link) {
        QList<base::url::QueryItem> items = base::url::queryItems(link);
        for (const base::url::QueryItem& item : items) {
            if (!item.value && !item.malformed)
                continue;
            if (item.name == u"code")
                code = item.value.value_or(QString());
            else if (item.name == u"secret")
                secret = item.value.value_or(QString());
        }
        base::url::release(items);
    }
    ~PairingValues() {
        base::secret_text::wipe(code);
        base::secret_text::wipe(secret);
    }
    PairingValues(const PairingValues&) = delete;
    PairingValues& operator=(const PairingValues&) = delete;
    bool isValid() const { return isValidCode(code) && isValidSecret(secret); }
};

// Both values are plain ASCII once valid, so the request needs no escaping; it is written into one
// buffer of its final size, leaving no partial copies behind.
QByteArray pairRequest(const PairingValues& values) {
    QByteArray request;
    request.reserve(32 + values.code.size() + values.secret.size());
    const auto appendASCII = [&request](const QString& text) {
        for (const QChar character : text)
            request.append(static_cast<char>(character.unicode()));
    };
    request.append(R"({"code":")");
    appendASCII(values.code);
    request.append(R"(","secret":")");
    appendASCII(values.secret);
    request.append(R"("})");
    return request;
}

// Overwrites the link's text, wherever it is shared, when the scope ends.
class LinkWipe {
  public:
    explicit LinkWipe(QString& link) : link_(link) {}
    ~LinkWipe() { base::secret_text::wipe(link_); }
    LinkWipe(const LinkWipe&) = delete;
    LinkWipe& operator=(const LinkWipe&) = delete;

  private:
    QString& link_;
};

bool pairSucceeded(bool exitedWithZero, const QByteArray& output) {
    const auto answer = base::json::parseObject(output.trimmed());
    return exitedWithZero && answer && base::json::truthValue(answer->value(u"ok"));
}

void finishPairing(ConnectApp& app, bool succeeded) {
    app.pairTask.reset();
    app.renderStatus();
    if (!succeeded) {
        runCatalogAlert(app, u"pair.failure_title"_qs, u"pair.failure_body"_qs, {u"action.ok"_qs});
        return;
    }
    app.receiver().registerStartup();
    // A receiver that runs was started for the computer as it was: it starts again for the new
    // pairing.
    if (app.receiver().isRunning())
        app.receiver().restartRunning();
    else
        app.receiver().startAgent();
    app.refresh();
}

} // namespace

void ConnectApp::pairURL(QString link) {
    const LinkWipe linkWipe(link);
    if (previewOnly)
        return;
    showWindow();
    // A run that has ended but whose outcome is still on its way counts as going on: its result
    // is not handled yet. A link that arrives while the confirmation is open (its modal loop
    // handles deliveries) only brings the window forward.
    if (pairTask || pairConfirmationOpen)
        return;
    if (!isInstalled() || stateFolderRefused()) {
        renderStatus();
        return;
    }
    const PairingValues values(link);
    if (!values.isValid())
        return;
    pairConfirmationOpen = true;
    const int answer = runCatalogAlert(*this, u"pair.confirm_title"_qs, u"pair.confirm_body"_qs,
                                       {u"action.connect"_qs, u"action.cancel"_qs});
    pairConfirmationOpen = false;
    if (answer != platform::ui::Alert::firstButtonReturn)
        return;
    // What went on while the confirmation was open may have started a run or ended the launcher.
    if (pairTask || stopping)
        return;
    const Child child = receiver().runtimeTask(u"pair"_qs);
    child->standardInput = platform::Stream::Pipe;
    child->standardOutput = platform::Stream::Pipe;
    child->standardError = platform::Stream::NullDevice;
    pairTask = child;
    WeakConnectApp weakSelf(this);
    child->setEndHandler([weakSelf](const Child& ended) {
        const bool exitedWithZero = ended->exitedWithZero();
        const bool succeeded = pairSucceeded(exitedWithZero, ended->standardOutputData());
        platform::dispatch::onMain([weakSelf, succeeded] {
            if (weakSelf)
                finishPairing(*weakSelf, succeeded);
        });
    });
    if (child->launch()) {
        pairTask.reset();
        return;
    }
    QByteArray request = pairRequest(values);
    child->writeStandardInput(request);
    base::secret_text::wipe(request);
    child->closeStandardInput();
    renderStatus();
    platform::dispatch::after(pairTimeLimit, [weakSelf, child] {
        if (weakSelf && weakSelf->pairTask == child && child->isRunning())
            child->stop(stopGracePeriod);
    });
}
