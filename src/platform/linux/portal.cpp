#include "platform/linux/portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QVariantMap>
#include <memory>

namespace platform::portal {
namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_qs;
const QString portalPath = u"/org/freedesktop/portal/desktop"_qs;
const QString screenCastInterface = u"org.freedesktop.portal.ScreenCast"_qs;
const QString remoteDesktopInterface = u"org.freedesktop.portal.RemoteDesktop"_qs;
const QString requestInterface = u"org.freedesktop.portal.Request"_qs;
const QString sessionInterface = u"org.freedesktop.portal.Session"_qs;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_qs;

constexpr unsigned keyboardDevice = 1, pointerDevice = 2;
constexpr unsigned embeddedCursor = 2;
// Kept until the user revokes it, not only while this launcher runs.
constexpr unsigned persistUntilRevoked = 2;

QDBusMessage portalCall(const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
}

// Handle tokens become the last element of an object path: letters, digits and '_' only.
QString freshToken() {
    return u"kestrova_"_qs + QString::number(QRandomGenerator::system()->generate64(), 16);
}

// The portal names request objects after the caller's unique name: ":1.42" becomes "1_42".
QString senderPathElement(const QDBusConnection& bus) {
    QString name = bus.baseService();
    if (name.startsWith(u':'))
        name.remove(0, 1);
    return name.replace(u'.', u'_');
}

// The reply comes through the event loop, within five seconds or else as an error, and read is
// called in either case, so a caller can chain on it.
void readProperties(QDBusConnection bus, const QString& interface,
                    std::function<void(bool answered, const QVariantMap&)> read) {
    QDBusMessage call = portalCall(propertiesInterface, u"GetAll"_qs);
    call << interface;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [read = std::move(read)](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QVariantMap> reply = *finished;
                         finished->deleteLater();
                         // An error and an empty property map both count as not answered.
                         read(!reply.isError() && !reply.value().isEmpty(),
                              reply.isError() ? QVariantMap() : reply.value());
                     });
}

// Whether the portal's name has an owner now; `known` runs on the main thread.
void askWhetherPortalRuns(QDBusConnection bus, std::function<void(bool)> known) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_qs, u"/org/freedesktop/DBus"_qs,
                                       u"org.freedesktop.DBus"_qs, u"NameHasOwner"_qs);
    call << portalService;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [known = std::move(known)](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<bool> reply = *finished;
                         finished->deleteLater();
                         known(!reply.isError() && reply.value());
                     });
}

// A portal that answered for neither interface may still run: the readings started one that the
// bus can start, and one that owns its name now runs, though it offers neither.
void completeOffer(const QDBusConnection& bus, Availability offer,
                   std::function<void(const Availability&)> known) {
    if (offer.portalRuns)
        return known(offer);
    askWhetherPortalRuns(bus, [known = std::move(known), offer](bool runs) mutable {
        offer.portalRuns = runs;
        known(offer);
    });
}

// One consent dialog: a chain of portal calls, each answered by a Response signal on its own
// request object, which is subscribed to before the call so that no answer can slip past.
class ConsentRequest final : public QObject {
    Q_OBJECT
  public:
    ConsentRequest(const QDBusConnection& bus, Consent kind, const Availability& availability,
                   QString parentWindow, std::function<void(const Answer&)> done)
        : kind_(kind), availability_(availability), parentWindow_(std::move(parentWindow)),
          done_(std::move(done)), bus_(bus),
          portalWatcher_(portalService, bus, QDBusServiceWatcher::WatchForUnregistration) {
        // A portal that ends while its dialog is up never answers: the request ends with it.
        connect(&portalWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { finish(Answer::Outcome::Failed); });
    }

    // The session handle from this first step is kept because the later calls and the final Close
    // are addressed with it.
    void start() {
        if (!bus_.isConnected())
            return finish(Answer::Outcome::Failed);
        QVariantMap options{{u"session_handle_token"_qs, freshToken()}};
        call(kindInterface(), u"CreateSession"_qs, {}, options, [this](const QVariantMap& results) {
            session_ = sessionHandleOf(results);
            if (session_.isEmpty())
                return finish(Answer::Outcome::Failed);
            if (kind_ == Consent::RemoteDesktop)
                selectDevices();
            else
                selectSources();
        });
    }

  private slots:
    // A Response ends its step whatever it says. One other than success ends the whole request at
    // any step, not just Start, with an outcome drawn from its code and no results.
    void takeResponse(uint response, const QVariantMap& results) {
        unsubscribe();
        if (response != responseSuccess)
            return finish(answerOfStart(response, {}));
        // The continuation is moved out first because running it can enter call again, which
        // assigns next_ while the old function is still executing.
        auto next = std::move(next_);
        next(results);
    }

  private:
    QString kindInterface() const {
        return kind_ == Consent::RemoteDesktop ? remoteDesktopInterface : screenCastInterface;
    }

    void selectDevices() {
        QVariantMap options{{u"types"_qs, keyboardDevice | pointerDevice}};
        if (availability_.remembersRemoteDesktop())
            options.insert(u"persist_mode"_qs, persistUntilRevoked);
        call(remoteDesktopInterface, u"SelectDevices"_qs, {QDBusObjectPath(session_)}, options,
             [this](const QVariantMap&) { selectSources(); });
    }

    void selectSources() {
        QVariantMap options{{u"types"_qs, monitorSource}, {u"multiple"_qs, false}};
        // The modes are bit flags: 3 & 2 is non-zero and asks for the cursor in the picture,
        // whereas 1 & 2 is 0 and leaves the choice to the portal.
        if (availability_.cursorModes & embeddedCursor)
            options.insert(u"cursor_mode"_qs, embeddedCursor);
        // A remote desktop keeps its consent through its devices; its screen asks for nothing.
        if (kind_ == Consent::ScreenCast && availability_.remembersScreenCast())
            options.insert(u"persist_mode"_qs, persistUntilRevoked);
        call(screenCastInterface, u"SelectSources"_qs, {QDBusObjectPath(session_)}, options,
             [this](const QVariantMap&) { startSession(); });
    }

    // The dialog shows with Start, attached to the parent window.
    void startSession() {
        call(kindInterface(), u"Start"_qs, {QDBusObjectPath(session_), parentWindow_}, {},
             [this](const QVariantMap& results) {
                 finish(answerOfStart(responseSuccess, results));
             });
    }

    // Runs one step. next_ has room for a single continuation, so a step may start only after the
    // Response to the one before.
    void call(const QString& interface, const QString& method, const QVariantList& arguments,
              QVariantMap options, std::function<void(const QVariantMap&)> next) {
        const QString token = freshToken();
        options.insert(u"handle_token"_qs, token);
        next_ = std::move(next);
        // For the sender ":1.42" and the token kestrova_ab this is
        // /org/freedesktop/portal/desktop/request/1_42/kestrova_ab, known before the portal has
        // seen the call.
        const QString expected =
            portalPath + u"/request/"_qs + senderPathElement(bus_) + u'/' + token;
        subscribe(expected);
        QDBusMessage message = portalCall(interface, method);
        message.setArguments(arguments + QVariantList{options});
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, expected](QDBusPendingCallWatcher* finished) {
                    const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                    finished->deleteLater();
                    // The Response may come in before the call's own reply: by then the request
                    // has moved on, and this reply has nothing left to say.
                    if (subscribedPath_ != expected)
                        return;
                    // After a failed call no Response can be counted on, so the chain would wait
                    // forever if it did not end here.
                    if (reply.isError())
                        return finish(Answer::Outcome::Failed);
                    // Portals older than the handle token answer on a path of their choosing.
                    if (reply.value().path() != expected)
                        subscribe(reply.value().path());
                });
    }

    // One path at most is subscribed at a time: the old one is dropped first, so a Response can
    // only belong to the current step.
    void subscribe(const QString& path) {
        unsubscribe();
        subscribedPath_ = path;
        bus_.connect(portalService, path, requestInterface, u"Response"_qs, this,
                     SLOT(takeResponse(uint, QVariantMap)));
    }

    void unsubscribe() {
        if (subscribedPath_.isEmpty())
            return;
        bus_.disconnect(portalService, subscribedPath_, requestInterface, u"Response"_qs, this,
                        SLOT(takeResponse(uint, QVariantMap)));
        // Clearing the path also marks the step as over: a late reply compares its own path with
        // the empty one and returns.
        subscribedPath_.clear();
    }

    void finish(Answer::Outcome outcome) { finish(Answer{outcome, QString()}); }

    void finish(const Answer& answer) {
        // Several events can end the request, such as the portal vanishing while deletion is still
        // pending; the flag lets only the first one report.
        if (finished_)
            return;
        finished_ = true;
        unsubscribe();
        // The consent is what was asked for; the session itself is the receiver's to open.
        if (!session_.isEmpty())
            bus_.asyncCall(QDBusMessage::createMethodCall(portalService, session_, sessionInterface,
                                                          u"Close"_qs));
        // Deletion is deferred because this runs inside slots and lambdas of the object itself.
        // The callback is moved out and called last, when the request has nothing left to do.
        auto done = std::move(done_);
        deleteLater();
        if (done)
            done(answer);
    }

    Consent kind_;
    Availability availability_;
    QString parentWindow_;
    std::function<void(const Answer&)> done_;
    std::function<void(const QVariantMap&)> next_;
    QDBusConnection bus_;
    QDBusServiceWatcher portalWatcher_;
    QString session_;
    QString subscribedPath_;
    bool finished_ = false;
};

} // namespace

void queryAvailability(const QDBusConnection& bus, std::function<void(const Availability&)> known) {
    if (!bus.isConnected()) {
        known(Availability{});
        return;
    }
    readProperties(bus, screenCastInterface,
                   [bus, known = std::move(known)](bool screenAnswered, const QVariantMap& screen) {
                       readProperties(bus, remoteDesktopInterface,
                                      [bus, known, screenAnswered,
                                       screen](bool remoteAnswered, const QVariantMap& remote) {
                                          completeOffer(bus,
                                                        availabilityOf(screenAnswered, screen,
                                                                       remoteAnswered, remote),
                                                        known);
                                      });
                   });
}

void requestConsent(const QDBusConnection& bus, Consent kind, const Availability& availability,
                    const QString& parentWindow, std::function<void(const Answer&)> done) {
    (new ConsentRequest(bus, kind, availability, parentWindow, std::move(done)))->start();
}

} // namespace platform::portal

#include "portal.moc"
