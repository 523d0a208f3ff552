// Turning a confirmed pairing link into a linked Mac through the receiver runtime's "pair".
// The code and the secret are never logged, shown or written: they reach the runtime only on its
// standard input.

#include "launcher/connect_app.h"
#include "launcher/instance.h"
#include "platform/dispatch.h"
#include "platform/json.h"
#include "platform/process.h"
#include "platform/ui/alert.h"
#include "platform/url.h"
#include "window/alerts.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

constexpr double pairTimeLimit = 70.0;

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

// The last value of each named item; items without a value are skipped, and a malformed value
// counts as an invalid one (the empty string), so it never lets an earlier value through.
QHash<QString, QString> lastValues(const QString& link) {
    QHash<QString, QString> values;
    for (const platform::url::QueryItem& item : platform::url::queryItems(link)) {
        if (item.value || item.malformed)
            values.insert(item.name, item.value.value_or(QString()));
    }
    return values;
}

bool pairSucceeded(bool exitedWithZero, const QByteArray& output) {
    const auto answer = platform::json::parseObject(output.trimmed());
    return exitedWithZero && answer && platform::json::truthValue(answer->value(u"ok"));
}

void finishPairing(ConnectApp& app, bool succeeded) {
    app.pairTask.reset();
    app.renderStatus();
    if (!succeeded) {
        runCatalogAlert(app, u"pair.failure_title"_qs, u"pair.failure_body"_qs, {u"action.ok"_qs});
        return;
    }
    app.registerStartup();
    if (app.agent && app.agent->isRunning())
        app.agent->terminate();
    else
        app.startAgent();
    app.refresh();
}

} // namespace

void ConnectApp::pairURL(const QString& link) {
    if (previewOnly)
        return;
    showWindow();
    // A run that has ended but whose outcome is still on its way counts as going on: its result
    // is not handled yet.
    if (pairTask)
        return;
    if (!isInstalled() || stateFolderRefused()) {
        renderStatus();
        return;
    }
    const QHash<QString, QString> values = lastValues(link);
    const QString code = values.value(u"code"_qs);
    const QString secret = values.value(u"secret"_qs);
    if (!isValidCode(code) || !isValidSecret(secret))
        return;
    const int answer = runCatalogAlert(*this, u"pair.confirm_title"_qs, u"pair.confirm_body"_qs,
                                       {u"action.connect"_qs, u"action.cancel"_qs});
    if (answer != platform::ui::Alert::firstButtonReturn)
        return;
    const Child child = runtimeTask(u"pair"_qs);
    child->standardInput = platform::Stream::Pipe;
    child->standardOutput = platform::Stream::Pipe;
    child->standardError = platform::Stream::NullDevice;
    const QByteArray request = QJsonDocument(QJsonObject{{"code", code}, {"secret", secret}})
                                   .toJson(QJsonDocument::Compact);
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
    child->writeStandardInput(request);
    child->closeStandardInput();
    renderStatus();
    platform::dispatch::after(pairTimeLimit, [weakSelf, child] {
        if (weakSelf && weakSelf->pairTask == child && child->isRunning())
            child->terminate();
    });
}
